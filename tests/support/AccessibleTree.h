#pragma once
// UnnamedControls: walks a window's accessible tree in-process (QAccessible, what a screen
// reader is given over the accessibility bus) and lists the controls that take input or show a
// value but have no name: a screen reader would read them as "push button" or "text" only.
// Header-only, for test programs linked with the windows.

#include <QAccessible>
#include <QStringList>
#include <QWidget>

// Roles whose object a user operates or reads a value from.
inline bool TakesInputOrShowsValue(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ProgressBar:
    case QAccessible::StaticText:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::Client:
    case QAccessible::Graphic:
    case QAccessible::Canvas:
    case QAccessible::Chart:
        return true;
    default:
        return false;
    }
}

inline QStringList UnnamedControls(QWidget* window)
{
    QStringList unnamed;
    auto walk = [&](auto& self, QAccessibleInterface* node, const QString& path, bool root) -> void {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        const QString here = path + QLatin1Char('/') + (node->object() ? node->object()->objectName() : QString());
        if (!root && TakesInputOrShowsValue(node->role()) && node->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << QStringLiteral("%1 (role 0x%2)").arg(here).arg(int(node->role()), 0, 16);
        for (int i = 0; i < node->childCount(); ++i)
            self(self, node->child(i), here, false);
    };
    walk(walk, QAccessible::queryAccessibleInterface(window), QString(), true);
    return unnamed;
}
