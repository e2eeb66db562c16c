#include "main/TrayResidence.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>

TTrayResidence::TTrayResidence(QWidget* window) : QObject(window), FWindow(window) {}

TTrayResidence::~TTrayResidence() = default;

void TTrayResidence::AddIcon()
{
    if (FIcon || FRemoved)
        return;
    FIcon = new QSystemTrayIcon(QApplication::windowIcon(), this);
    FIcon->setToolTip(QStringLiteral("Vorn meter"));
    connect(FIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A left press or a double click shows the window; right and middle buttons do nothing.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            ShowWindow();
    });
    // Shown also when no notification area exists yet: Qt docks the icon as soon as one appears.
    FIcon->show();
}

void TTrayResidence::RemoveIcon()
{
    FRemoved = true;
    if (!FIcon)
        return;
    FIcon->hide();
    delete FIcon;
    FIcon = nullptr;
}

bool TTrayResidence::IconAdded() const
{
    return FIcon != nullptr;
}

void TTrayResidence::WindowMinimized()
{
    // Hidden only where the icon can bring it back; otherwise it stays minimised as usual.
    if (FIcon && QSystemTrayIcon::isSystemTrayAvailable())
        FWindow->hide();
}

void TTrayResidence::StartHidden()
{
    if (FIcon && QSystemTrayIcon::isSystemTrayAvailable())
        return; // no window at all: the icon brings it
    FWindow->showMinimized();
}

void TTrayResidence::ShowWindow()
{
    if (FWindow->isMinimized())
        FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}
