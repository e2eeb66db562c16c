#pragma once
// TServiceNotifier: tells the service manager how the logger is, by systemd's notification
// protocol: one datagram a message on the AF_UNIX socket that NOTIFY_SOCKET names ("READY=1",
// "STATUS=...", "WATCHDOG=1", "STOPPING=1"). Written here rather than linked from libsystemd:
// the protocol is a documented line of text on a datagram socket, and the program (also the
// arm64 package) needs no further library for it. Without NOTIFY_SOCKET nothing at all happens.
//
// The watchdog: when the manager asks for it (WATCHDOG_USEC, for this process by WATCHDOG_PID),
// "WATCHDOG=1" is due from the event loop at half that interval, so a loop that hangs stops
// sending and the manager ends and restarts the service. A ping is sent only while the logger
// makes progress (Stalled): an event loop that runs while the logger is stuck (a log line's sync
// that never returns) is no sign of life either.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

class QTimer;

// The socket address NOTIFY_SOCKET names: a path ("/run/user/1000/systemd/notify") or, starting
// with "@", an abstract name (the "@" stands for its leading NUL). Nothing for an empty value, a
// name too long for an AF_UNIX address, or anything else (another address family).
struct TNotifyAddress {
    sockaddr_un Address{};
    socklen_t Length = 0;
};
std::optional<TNotifyAddress> NotifyAddress(const QByteArray& notifySocket);

// How often WATCHDOG=1 is due: half of WATCHDOG_USEC (microseconds, a positive number), when
// WATCHDOG_PID is empty or is `self`; nothing otherwise (no watchdog, or another process's).
std::optional<std::chrono::milliseconds> WatchdogPingInterval(const QByteArray& watchdogUsec,
                                                              const QByteArray& watchdogPid, pid_t self);

class TServiceNotifier : public QObject {
public:
    // Reads NOTIFY_SOCKET, WATCHDOG_USEC and WATCHDOG_PID and takes them out of the environment (a
    // program this one starts is not the service); the watchdog's pings start at once. Never throws.
    explicit TServiceNotifier(QObject* parent = nullptr);
    ~TServiceNotifier() override;
    TServiceNotifier(const TServiceNotifier&) = delete;
    TServiceNotifier& operator=(const TServiceNotifier&) = delete;

    bool Active() const noexcept { return FSocket >= 0; }
    // "READY=1", once: the service has started.
    void Ready();
    // "STATUS=<text>" when it differs from the last one sent (line breaks made blanks).
    void Status(const QString& text);
    // "STOPPING=1": the service is ending; the watchdog's pings stop.
    void Stopping();
    // Told once, at the first message that could not be sent, with the reason.
    std::function<void(const QString& problem)> OnProblem;
    // Asked before each watchdog ping, with the longest a wait may last (the ping interval, half
    // the manager's WatchdogSec): empty when the logger makes progress, else why not. While it
    // gives a reason, no ping is sent.
    std::function<QString(std::chrono::milliseconds limit)> Stalled;
    // Told when the pings stop (the reason) and when they come again (empty), once each.
    std::function<void(const QString& reason)> OnWatchdogHeld;

private:
    void Send(const QByteArray& message);
    void WatchdogDue(); // a ping, unless the logger is stalled

    int FSocket = -1;
    TNotifyAddress FAddress;
    QTimer* FWatchdog = nullptr;
    bool FReady = false;
    bool FProblemTold = false;
    bool FWatchdogHeld = false; // the last ping was held back
    QString FStatus;
};
