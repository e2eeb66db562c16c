#pragma once
// Helpers for tests of windows and controls (programs linked with vorn_ui): the error recorder
// (support/ErrorRecorder.h), and user input sent as real events (keys and mouse clicks) so that the
// controls' own Qt paths are exercised.

#include "support/ErrorRecorder.h"
#include "support/Printers.h"
#include "widgets/ErrorBox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStringList>

// One key press and release with the given text, as the keyboard would deliver it.
inline void PressKey(QWidget* target, int key, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Types text one character at a time.
inline void TypeText(QWidget* target, const QString& text)
{
    for (QChar c : text)
        PressKey(target, c.toUpper().unicode(), QString(c));
}

// A left click at the given point of the widget (its centre by default), delivered to the visible
// child under that point if there is one, as the window system would.
inline void ClickAt(QWidget* target, QPoint at = {-1, -1})
{
    if (at == QPoint(-1, -1))
        at = target->rect().center();
    if (QWidget* child = target->childAt(at)) {
        at = child->mapFrom(target, at);
        target = child;
    }
    const QPointF local(at);
    const QPointF global(target->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

// The focus leaving a widget for the given reason.
inline void FocusOut(QWidget* target, Qt::FocusReason reason = Qt::TabFocusReason)
{
    QFocusEvent out(QEvent::FocusOut, reason);
    QApplication::sendEvent(target, &out);
}
