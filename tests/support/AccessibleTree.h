#pragma once
// What a screen reader finds in a window: its accessible tree, walked in-process as the
// accessibility bus (AT-SPI) presents it. Header-only, for test programs linked with the windows.

#include <QAccessible>
#include <QAccessibleInterface>
#include <QString>
#include <QStringList>
#include <QWidget>

// Whether an element of this role takes input or shows a value, so that a screen reader must be
// able to say what it is.
inline bool TakesInputOrShowsAValue(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::StatusBar:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::Graphic:
        return true;
    default:
        return false;
    }
}

namespace AccessibleTreeDetail {

inline void CollectUnnamed(QAccessibleInterface* element, const QString& path, QStringList& unnamed, int depth)
{
    if (!element || !element->isValid() || depth > 50)
        return;
    const QString name = element->text(QAccessible::Name).trimmed();
    QString here = element->object() ? element->object()->objectName() : QString();
    if (here.isEmpty())
        here =
            element->object() ? QString::fromLatin1(element->object()->metaObject()->className()) : QStringLiteral("?");
    here = path.isEmpty() ? here : path + QLatin1Char('/') + here;
    if (TakesInputOrShowsAValue(element->role()) && name.isEmpty())
        unnamed << here + QStringLiteral(" (role 0x%1)").arg(int(element->role()), 0, 16);
    for (int i = 0; i < element->childCount(); ++i)
        CollectUnnamed(element->child(i), here, unnamed, depth + 1);
}

} // namespace AccessibleTreeDetail

// The elements of window's accessible tree that take input or show a value and have no name,
// each as the path of object names (class names where there is none) down to it, with its role.
inline QStringList UnnamedControls(QWidget* window)
{
    QStringList unnamed;
    AccessibleTreeDetail::CollectUnnamed(QAccessible::queryAccessibleInterface(window), QString(), unnamed, 0);
    return unnamed;
}
