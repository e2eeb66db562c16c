#include "publish/MetricsServer.h"

#include "publish/MetricsText.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

TMetricsServer::TMetricsServer(QObject* parent) : QObject(parent), FServer(new QTcpServer(this))
{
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
        if (FOpen >= MaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++FOpen;
        connect(socket, &QObject::destroyed, this, [this] { --FOpen; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        auto* deadline = new QTimer(socket);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(RequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
    }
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
            socket->abort();
            socket->deleteLater();
            return;
        }
        socket->setProperty("received", received);
        return;
    }
    socket->setProperty("answered", true);
    socket->setProperty("received", QVariant());
    socket->write(HttpResponse(head, FText));
    socket->disconnectFromHost(); // after the answer is written
}
