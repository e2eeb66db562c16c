#pragma once
// THttpListener: the program's one HTTP/1.1 listener (Prometheus' /metrics and the page), on the
// logger's event loop. Nothing here waits: a burst of requests costs the event loop a few short
// steps each.
//
// A request whose head is larger than MaxRequestBytes, or not complete within RequestTimeoutMs of
// the connection, is closed without an answer; a body is never read. A malformed request is
// answered 400, any method but GET and HEAD 405 (http/HttpMessages.h); the others go to OnRequest,
// which answers now or later (Answer), or opens an event stream (OpenStream). An answer is
// dropped, unsent, when its connection has gone meanwhile; a request not answered within
// AnswerTimeoutMs, or an answer its client has not read by then, is closed.
//
// At most MaxConnections are held at once. When one more comes, the oldest connection that has
// not sent a whole request yet (idle, or stopped half-way) is closed to make room, so connections
// held open by some other process, even one on a scraper's own address, cannot shut a request
// out: a client sends its request at once and is the newest. Connections that have sent their
// request are never dropped for a new one; only when all held ones are such is the new one closed
// at once.
//
// Event streams (text/event-stream) stay open and get every Broadcast. At most MaxStreams are
// open at once (one more is answered 503); a stream whose client has more than
// MaxStreamBacklogBytes not read yet is closed at the next send, so a client that stops reading
// costs at most that and one send. A stream that has been sent nothing for KeepAliveMs gets a
// comment line, so proxies and browsers keep it and a client gone without a word is noticed;
// that is the only timer while nothing happens.

#include "http/ConnectionCap.h"
#include "http/HttpMessages.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QTcpServer;
class QTcpSocket;
class QTimer;

class THttpListener : public QObject {
public:
    static constexpr qsizetype MaxRequestBytes = 8 * 1024;
    static constexpr int RequestTimeoutMs = 5000;
    static constexpr int AnswerTimeoutMs = 60000;
    static constexpr int MaxConnections = 64;
    static constexpr int MaxStreams = 16;
    static constexpr qsizetype MaxStreamBacklogBytes = 64 * 1024;
    static constexpr int KeepAliveMs = 30000;

    // Names one request until it is answered; never used twice in a run, by any listener (an
    // answer that comes after its listener was replaced reaches nobody on the new one).
    using TRequestId = quint64;

    explicit THttpListener(QObject* parent = nullptr);
    ~THttpListener() override;

    // Listens on address:port (port 0: any free one). Empty on success, else why not.
    QString Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    // Stops listening; the connections held are served to their end.
    void Close();

    // A GET or HEAD request has come; answer it with Answer or OpenStream, now or later.
    std::function<void(const THttpRequestHead& request, TRequestId id)> OnRequest;

    // The answer to request id (the body left out for HEAD), then the connection is closed.
    // Nothing happens when the connection has gone.
    void Answer(TRequestId id, const THttpResponse& response);
    // Opens an event stream on request id: the head of response, then first. A HEAD request gets
    // the head alone and is closed. With MaxStreams open already it is answered 503 instead.
    void OpenStream(TRequestId id, const THttpResponse& response, const QByteArray& first);
    // Sends bytes to every open stream.
    void Broadcast(const QByteArray& bytes);

    // The connections held now: accepted and not closed yet.
    int OpenConnections() const { return int(FConnections.Size()); }
    int OpenStreams() const { return int(FStreams.size()); }

private:
    struct TRequest {
        QPointer<QTcpSocket> Socket;
        bool HeadOnly = false;
    };

    void Accept();
    void Read(QTcpSocket* socket);
    // Closes socket at once and forgets it.
    void Drop(QTcpSocket* socket);
    // Writes bytes to a stream; a stream whose client has stopped reading is closed.
    void SendToStream(QTcpSocket* socket, const QByteArray& bytes);
    void KeepStreamsAlive();

    QTcpServer* FServer;
    QTimer* FKeepAlive;
    TConnectionCap<QTcpSocket*> FConnections{MaxConnections};
    std::map<TRequestId, TRequest> FPending; // requests handed to OnRequest, not answered yet
    std::map<QTcpSocket*, QPointer<QTcpSocket>> FStreams;
};
