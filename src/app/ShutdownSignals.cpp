#include "app/ShutdownSignals.h"

#include "widgets/ErrorBox.h"

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A signal handler may do next to nothing: it writes one byte into a socket that the event loop
// watches, and the window is closed from there.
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

void CloseOnShutdownRequests(QWidget* window)
{
    QPointer<QWidget> target(window);
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, SignalSocket) == 0) {
        auto* notifier = new QSocketNotifier(SignalSocket[1], QSocketNotifier::Read, window);
        QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
            char bytes[16];
            ssize_t got;
            while ((got = ::read(SignalSocket[1], bytes, sizeof bytes)) > 0)
                ReceivedSignal = bytes[got - 1];
            if (target)
                ShutDown(target);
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
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [target] {
        if (target)
            ShutDown(target);
    });
}

int LastShutdownSignal()
{
    return ReceivedSignal;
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
