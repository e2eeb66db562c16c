#include "window/TrayResidence.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWidget>
#include <QWindow>

namespace {

// Watches a native window for its next show event and then sets its minimised state, once.
class TMinimizeWhenMapped : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                window->removeEventFilter(this);
                window->setWindowStates(window->windowStates() | Qt::WindowMinimized);
            }
            deleteLater();
        }
        return false;
    }
};

} // namespace

TTrayResidence::TTrayResidence(QWidget* window)
    : QObject(window), FWindow(window), FToolTip(QStringLiteral("Vorn meter"))
{}

TTrayResidence::~TTrayResidence() = default;

void TTrayResidence::AddIcon()
{
    if (FIcon || FRemoved)
        return;
    FIcon = new QSystemTrayIcon(this);
    ShowIcon();
    FIcon->setToolTip(FToolTip);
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

QString TTrayResidence::ToolTip() const
{
    return FIcon ? FIcon->toolTip() : QString();
}

void TTrayResidence::SetToolTip(const QString& tip)
{
    FToolTip = tip;
    if (FIcon && FIcon->toolTip() != tip)
        FIcon->setToolTip(tip);
}

void TTrayResidence::SetStopped(bool stopped)
{
    if (stopped == FStopped)
        return;
    FStopped = stopped;
    ShowIcon();
}

void TTrayResidence::ShowIcon()
{
    if (!FIcon)
        return;
    const QIcon icon = QApplication::windowIcon();
    if (!FStopped || icon.isNull()) {
        FIcon->setIcon(icon);
        return;
    }
    QIcon stopped;
    for (const QSize size : icon.availableSizes())
        stopped.addPixmap(icon.pixmap(size, QIcon::Disabled));
    if (stopped.isNull())
        stopped.addPixmap(icon.pixmap(QSize(32, 32), QIcon::Disabled));
    FIcon->setIcon(stopped);
}

void TTrayResidence::Notify(const QString& message, bool problem)
{
    FNotifications << message;
    if (FIcon)
        FIcon->showMessage(QStringLiteral("Vorn meter"), message,
                           problem ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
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
    // Qt's X11 window drops a minimised state whenever its geometry is set, and the first
    // showing sets it (the main window centres itself, and Qt brings the native window in line),
    // so showMinimized() ends in a normal window there. Instead the window is shown, and asks for
    // the minimised state on its native window's own show event: after every geometry change of
    // the showing, just before the window is mapped.
    FWindow->winId(); // the native window, so that its show event can be watched
    if (QWindow* handle = FWindow->windowHandle())
        handle->installEventFilter(new TMinimizeWhenMapped(this));
    // The show event of this start runs ShowWindow (the window's show handler), which must not
    // restore or activate the window that is meant to start minimised.
    FStartingMinimized = true;
    FWindow->show();
    FStartingMinimized = false;
    // The widget's own state follows at once (the native window is minimised already).
    FWindow->setWindowState(FWindow->windowState() | Qt::WindowMinimized);
}

void TTrayResidence::ShowWindow()
{
    if (FStartingMinimized)
        return;
    if (FWindow->isMinimized())
        FWindow->setWindowState(FWindow->windowState() & ~Qt::WindowMinimized);
    FWindow->show();
    FWindow->raise();
    FWindow->activateWindow();
}
