#include "publish/MetricsServer.h"

#include "publish/MetricsText.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TMetricsServer::TMetricsServer(QObject* parent) : QObject(parent), FServer(new QTcpServer(this))
{
    // A full set of connections arriving at once waits in the kernel's queue for Accept rather than
    // having its surplus refused by the kernel and retried a second later (Qt's default queue is 50).
    FServer->setListenBacklogSize(2 * MaxConnections);
    connect(FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
}

TMetricsServer::~TMetricsServer() = default;

QString TMetricsServer::Listen(const QHostAddress& address, quint16 port)
{
    FServer->close();
    if (FServer->listen(address, port))
        return {};
    return QStringLiteral("%1:%2: %3").arg(address.toString()).arg(port).arg(FServer->errorString());
}

quint16 TMetricsServer::Port() const
{
    return FServer->serverPort();
}

void TMetricsServer::Close()
{
    FServer->close();
}

void TMetricsServer::Accept()
{
    while (QTcpSocket* socket = FServer->nextPendingConnection()) {
        const TConnectionCap<QTcpSocket*>::TAdmission admission = FConnections.Admit(socket);
        if (admission.Drop)
            Drop(*admission.Drop);
        if (!admission.Admitted) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // However it ends (answered, closed by the client, dropped, reset), it is no longer held.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            FConnections.Remove(socket);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] { FConnections.Remove(socket); });
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        deadline->start(RequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Serve(socket); });
    }
}

void TMetricsServer::Drop(QTcpSocket* socket)
{
    FConnections.Remove(socket);
    socket->abort();
    socket->deleteLater();
}

void TMetricsServer::Serve(QTcpSocket* socket)
{
    if (socket->property("answered").toBool()) {
        socket->readAll(); // anything after the request is not read into memory
        return;
    }
    // Read no more than one byte past the cap: a larger head is refused unread.
    QByteArray received = socket->property("received").toByteArray();
    received += socket->read(MaxRequestBytes + 1 - received.size());
    const THttpRequestHead head = ParseHttpRequestHead(received);
    if (head.Kind == THttpRequestHead::Incomplete) {
        if (received.size() > MaxRequestBytes) {
            Drop(socket);
            return;
        }
        socket->setProperty("received", received);
        return;
    }
    FConnections.Requested(socket);
    socket->setProperty("answered", true);
    socket->setProperty("received", QVariant());
    socket->write(HttpResponse(head, FText));
    socket->disconnectFromHost(); // after the answer is written
}
