#pragma once
// TTrayResidence: the program's icon in the desktop's notification area, and the window hiding
// into it. The icon (tip "Vorn meter") is added once at start-up and removed by the close query;
// minimising hides the window and its taskbar button; a left press or double click on the icon
// shows the window again; other mouse actions do nothing.
//
// Where the desktop has no notification area, a hidden window could never come back: there
// minimising minimises as usual and a hidden start becomes a minimised start. If a notification
// area appears later, the icon docks there.

#include <QObject>
#include <QStringList>
#include <memory>

class QSystemTrayIcon;
class QWidget;

class TTrayResidence : public QObject {
public:
    explicit TTrayResidence(QWidget* window);
    ~TTrayResidence() override;

    void AddIcon();    // once, at start-up
    void RemoveIcon(); // the close query; nothing is added again afterwards
    bool IconAdded() const;
    QString ToolTip() const; // the icon's tip; empty without an icon
    // Sets the icon's tip (its first line is always "Vorn meter"); kept for an icon added later.
    void SetToolTip(const QString& tip);
    // The icon shows at a glance that logging has stopped (offline, lost, waiting): the program's
    // icon greyed out, as the system draws a disabled one.
    void SetStopped(bool stopped);
    bool Stopped() const noexcept { return FStopped; }
    // A desktop notification through the icon (the desktop's notification service); nothing
    // without an icon.
    // problem: a warning (the port lost) rather than news (it is back). Each is also kept in
    // Notifications(), for tests.
    void Notify(const QString& message, bool problem);
    const QStringList& Notifications() const noexcept { return FNotifications; }
    // The window was just minimised: hide it into the notification area when there is one.
    void WindowMinimized();
    // The start without a window (going online at start).
    void StartHidden();
    // Shows the window: visible, restored, on top, with the keyboard focus.
    void ShowWindow();

private:
    QWidget* FWindow;
    QSystemTrayIcon* FIcon = nullptr;
    bool FRemoved = false;
    bool FStartingMinimized = false; // inside StartHidden's minimised showing
    QString FToolTip;
    bool FStopped = true; // offline at start
    void ShowIcon();
    QStringList FNotifications;
};
