#include "app/ServiceNotify.h"

#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <unistd.h>

std::optional<TNotifyAddress> NotifyAddress(const QByteArray& notifySocket)
{
    if (notifySocket.size() < 2 || (notifySocket[0] != '/' && notifySocket[0] != '@'))
        return std::nullopt;
    TNotifyAddress address;
    address.Address.sun_family = AF_UNIX;
    if (static_cast<size_t>(notifySocket.size()) > sizeof address.Address.sun_path)
        return std::nullopt;
    std::memcpy(address.Address.sun_path, notifySocket.constData(), static_cast<size_t>(notifySocket.size()));
    if (notifySocket[0] == '@') {
        // An abstract name: its length counts, with no NUL at the end.
        address.Address.sun_path[0] = '\0';
        address.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + notifySocket.size());
    } else {
        if (static_cast<size_t>(notifySocket.size()) == sizeof address.Address.sun_path)
            return std::nullopt; // no room left for the path's NUL
        address.Length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + notifySocket.size() + 1);
    }
    return address;
}

std::optional<std::chrono::milliseconds> WatchdogPingInterval(const QByteArray& watchdogUsec,
                                                              const QByteArray& watchdogPid, pid_t self)
{
    bool ok = false;
    const qulonglong usec = watchdogUsec.toULongLong(&ok);
    if (!ok || usec == 0)
        return std::nullopt;
    if (!watchdogPid.isEmpty()) {
        const qlonglong pid = watchdogPid.toLongLong(&ok);
        if (!ok || pid != self)
            return std::nullopt;
    }
    // At least a millisecond: a timer of 0 would run whenever the loop is idle.
    return std::chrono::milliseconds(std::max<qulonglong>(1, usec / 2000));
}

TServiceNotifier::TServiceNotifier(QObject* parent) : QObject(parent)
{
    const QByteArray notifySocket = qgetenv("NOTIFY_SOCKET");
    const QByteArray watchdogUsec = qgetenv("WATCHDOG_USEC");
    const QByteArray watchdogPid = qgetenv("WATCHDOG_PID");
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
        qunsetenv(name);
    const std::optional<TNotifyAddress> address = NotifyAddress(notifySocket);
    if (!address)
        return;
    FAddress = *address;
    FSocket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (FSocket < 0) {
        const int error = errno;
        FSocket = -1;
        // Said once there is someone to tell: the first message would have been lost.
        QTimer::singleShot(0, this, [this, error] {
            if (OnProblem && !FProblemTold) {
                FProblemTold = true;
                OnProblem(QString::fromLocal8Bit(std::strerror(error)));
            }
        });
        return;
    }
    if (const auto interval = WatchdogPingInterval(watchdogUsec, watchdogPid, ::getpid())) {
        FWatchdog = new QTimer(this);
        FWatchdog->setInterval(*interval);
        connect(FWatchdog, &QTimer::timeout, this, [this] { WatchdogDue(); });
        FWatchdog->start();
    }
}

TServiceNotifier::~TServiceNotifier()
{
    if (FSocket >= 0)
        ::close(FSocket);
}

void TServiceNotifier::Ready()
{
    if (FReady || !Active())
        return;
    FReady = true;
    Send("READY=1");
}

void TServiceNotifier::Status(const QString& text)
{
    if (!Active() || text == FStatus)
        return;
    FStatus = text;
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    Send("STATUS=" + line.toUtf8());
}

void TServiceNotifier::Stopping()
{
    if (!Active())
        return;
    if (FWatchdog)
        FWatchdog->stop();
    Send("STOPPING=1");
}

void TServiceNotifier::WatchdogDue()
{
    const auto limit = std::chrono::milliseconds(FWatchdog->interval());
    const QString reason = Stalled ? Stalled(limit) : QString();
    const bool held = !reason.isEmpty();
    if (held != FWatchdogHeld) {
        FWatchdogHeld = held;
        if (OnWatchdogHeld)
            OnWatchdogHeld(reason);
    }
    if (!held)
        Send("WATCHDOG=1");
}

void TServiceNotifier::Send(const QByteArray& message)
{
    // Never waits: a manager that does not read its socket must not hold the event loop.
    ssize_t sent;
    do {
        sent = ::sendto(FSocket, message.constData(), static_cast<size_t>(message.size()), MSG_NOSIGNAL | MSG_DONTWAIT,
                        reinterpret_cast<const sockaddr*>(&FAddress.Address), FAddress.Length);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0 || FProblemTold)
        return;
    FProblemTold = true;
    if (OnProblem)
        OnProblem(QString::fromLocal8Bit(std::strerror(errno)));
}
