#pragma once
// TMetricsServer: the Prometheus endpoint, a small HTTP listener on the window's event loop.
// GET /metrics answers with the text set last (SetText); any other path gives 404, any other
// method 405. Each connection gets one answer and is closed. A request whose head is larger than
// MaxRequestBytes, or not complete within RequestTimeoutMs, is closed without an answer; beyond
// MaxConnections at once, new connections are closed at once. Nothing here waits: a burst of
// scrapes costs the event loop a few short steps each.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

class TMetricsServer : public QObject {
public:
    static constexpr qsizetype MaxRequestBytes = 8 * 1024;
    static constexpr int RequestTimeoutMs = 5000;
    static constexpr int MaxConnections = 64;

    explicit TMetricsServer(QObject* parent = nullptr);
    ~TMetricsServer() override;

    // Listens on address:port (port 0: any free one). Empty on success, else why not.
    QString Listen(const QHostAddress& address, quint16 port);
    quint16 Port() const;
    void Close();

    void SetText(const QByteArray& text) { FText = text; }

private:
    void Accept();
    void Serve(QTcpSocket* socket);

    QTcpServer* FServer;
    QByteArray FText;
    int FOpen = 0;
};
