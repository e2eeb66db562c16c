/*
 * Turns a shutdown request into a close of the main window, then cancels the visible top-level
 * dialogs and menus.
 */
#include "app/WindowShutdown.h"

#include "app/ShutdownSignals.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QWidget>

void CloseOnShutdownRequests(QWidget* window)
{
    // The pointer turns null when the window is destroyed, so a request that is still delivered
    // then does nothing.
    QPointer<QWidget> target(window);
    OnShutdownRequests(window, [target] {
        if (target)
            ShutDown(target);
    });
}

void ShutDown(QWidget* window)
{
    CloseErrorBoxesForShutdown();
    window->close();
    // Cancelled, never accepted: an export dialog stores nothing that was not confirmed.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(widget))
            dialog->reject();
        else if (auto* menu = qobject_cast<QMenu*>(widget))
            menu->close();
    }
}
