#include "app/ShutdownSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int SignalSocket[2] = {-1, -1};
int ReceivedSignal = 0; // the last shutdown signal the event loop took from the socket

void OnSignal(int signalNumber)
{
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);                           // SIGTERM, SIGINT: small numbers
    [[maybe_unused]] const ssize_t written = ::write(SignalSocket[0], &byte, 1); // never blocks
    errno = savedErrno;
}

} // namespace

void OnShutdownRequests(QObject* context, std::function<void()> shutDown)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSocket) == 0) {
        auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, context);
        QObject::connect(notifier, &QSocketNotifier::activated, context, [shutDown] {
            char bytes[16];
            ssize_t got;
            while ((got = ::read(SignalSocket[1], bytes, sizeof bytes)) > 0)
                ReceivedSignal = bytes[got - 1];
            shutDown();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    // The end of the session makes the application quit, also while the window is hidden in the
    // tray (a quit closes only visible windows): the close query runs then. A mere save of the
    // session (commitDataRequest) needs nothing: every setting is on disk already.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, context, std::move(shutDown));
}

int LastShutdownSignal()
{
    return ReceivedSignal;
}
