#include "http/HttpListener.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The time a connection has left: for its request, then for its answer to be sent and read.
QTimer* Deadline(QTcpSocket* socket)
{
    return socket->findChild<QTimer*>(QStringLiteral("deadline"), Qt::FindDirectChildrenOnly);
}

} // namespace

THttpListener::THttpListener(QObject* parent)
    : QObject(parent), FServer(new QTcpServer(this)), FKeepAlive(new QTimer(this))
{
    // A full set of connections arriving at once waits in the kernel's queue for Accept rather than
    // having its surplus refused by the kernel and retried a second later (Qt's default queue is 50).
    FServer->setListenBacklogSize(2 * MaxConnections);
    connect(FServer, &QTcpServer::newConnection, this, [this] { Accept(); });
    FKeepAlive->setSingleShot(true);
    connect(FKeepAlive, &QTimer::timeout, this, [this] { KeepStreamsAlive(); });
}

THttpListener::~THttpListener() = default;

QString THttpListener::Listen(const QHostAddress& address, quint16 port)
{
    FServer->close();
    if (FServer->listen(address, port))
        return {};
    return QStringLiteral("%1:%2: %3").arg(address.toString()).arg(port).arg(FServer->errorString());
}

quint16 THttpListener::Port() const
{
    return FServer->serverPort();
}

void THttpListener::Close()
{
    FServer->close();
}

void THttpListener::Accept()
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
            FStreams.erase(socket);
            socket->deleteLater();
        });
        connect(socket, &QObject::destroyed, this, [this, socket] {
            FConnections.Remove(socket);
            FStreams.erase(socket);
        });
        auto* deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("deadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this, socket] { Drop(socket); });
        deadline->start(RequestTimeoutMs);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
    }
}

void THttpListener::Drop(QTcpSocket* socket)
{
    FConnections.Remove(socket);
    FStreams.erase(socket);
    socket->abort();
    socket->deleteLater();
}

void THttpListener::Read(QTcpSocket* socket)
{
    if (socket->property("requested").toBool()) {
        socket->readAll(); // anything after the request is not kept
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
    socket->setProperty("requested", true);
    socket->setProperty("received", QVariant());
    socket->readAll();
    Deadline(socket)->start(AnswerTimeoutMs);
    static TRequestId lastId = 0; // the listeners all live on the logger's thread
    const TRequestId id = ++lastId;
    FPending[id] = {socket, head.Method == "HEAD"};
    connect(socket, &QObject::destroyed, this, [this, id] { FPending.erase(id); });
    if (const std::optional<THttpResponse> refused = RefusedRequest(head)) {
        Answer(id, *refused);
        return;
    }
    if (OnRequest)
        OnRequest(head, id);
    else
        Answer(id, TextResponse("404 Not Found", "not found\n"));
}

void THttpListener::Answer(TRequestId id, const THttpResponse& response)
{
    const auto pending = FPending.find(id);
    if (pending == FPending.end())
        return;
    const TRequest request = pending->second;
    FPending.erase(pending);
    if (!request.Socket)
        return;
    request.Socket->write(ResponseBytes(response, request.HeadOnly));
    request.Socket->disconnectFromHost(); // after the answer is written
}

void THttpListener::OpenStream(TRequestId id, const THttpResponse& response, const QByteArray& first)
{
    const auto pending = FPending.find(id);
    if (pending == FPending.end())
        return;
    if (pending->second.HeadOnly) {
        Answer(id, response);
        return;
    }
    if (int(FStreams.size()) >= MaxStreams) {
        THttpResponse busy = TextResponse("503 Service Unavailable", "too many live connections\n");
        busy.ExtraHeaders = "Retry-After: 30\r\n";
        Answer(id, busy);
        return;
    }
    const QPointer<QTcpSocket> socket = pending->second.Socket;
    FPending.erase(pending);
    if (!socket)
        return;
    Deadline(socket)->stop(); // a stream lasts; its client's reading is watched instead
    FStreams[socket.data()] = socket;
    socket->write(StreamHeadBytes(response));
    SendToStream(socket, first);
    if (!FKeepAlive->isActive())
        FKeepAlive->start(KeepAliveMs);
}

void THttpListener::Broadcast(const QByteArray& bytes)
{
    if (FStreams.empty())
        return;
    // Sending may close a stream, which leaves FStreams: walk a copy.
    const auto streams = FStreams;
    for (const auto& [key, socket] : streams)
        if (socket)
            SendToStream(socket, bytes);
    FKeepAlive->start(KeepAliveMs);
}

void THttpListener::SendToStream(QTcpSocket* socket, const QByteArray& bytes)
{
    if (socket->bytesToWrite() > MaxStreamBacklogBytes) {
        Drop(socket);
        return;
    }
    socket->write(bytes);
}

void THttpListener::KeepStreamsAlive()
{
    if (FStreams.empty())
        return; // the timer stays off until the next stream
    Broadcast(": keep-alive\n\n");
}
