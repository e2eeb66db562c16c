#include "main/ShutdownSignals.h"

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing: it writes one byte into a socket that the event loop
// watches, and the window is closed from there.
int SignalSocket[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(SignalSocket[0], &byte, 1);
}

} // namespace

void CloseOnShutdownRequests(QWidget* window)
{
    QPointer<QWidget> target(window);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalSocket) == 0) {
        auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, window);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [target, notifier] {
            char byte = 0;
            [[maybe_unused]] const ssize_t n = ::read(SignalSocket[1], &byte, 1);
            notifier->setEnabled(false);
            if (target)
                target->close();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
    QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, window, [target](QSessionManager&) {
        if (target)
            target->close();
    });
}
