#pragma once
// Why going online failed, in words a user can act on: shown as the status line's tool tip, while
// the status line itself keeps its short text.

#include <QByteArray>
#include <QString>

enum class TOnlineFailure {
    PortAlreadyOpen, // the program's own port is still open
    OpenRefused,     // the system refused to open the device (errno given)
    NoAnswer,        // the device opened but gave no byte after "VERS"
};

// portName is the COM name in use, device the path it maps to, error the errno of a refused open.
// A refused open reads "<port> (<device>): <reason> (<the system's text>)。" followed by what the
// user can do, naming portName where a command is advised.
QString OnlineFailureText(TOnlineFailure failure, const QByteArray& portName, const QByteArray& device, int error);
