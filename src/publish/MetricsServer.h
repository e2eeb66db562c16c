#pragma once
// TMetricsServer: the Prometheus endpoint, a small HTTP/1.1 listener on the window's event loop.
// GET /metrics answers with the text set last (SetText), HEAD /metrics with the same head and no
// body; the target may be a path or an absolute URI (http://host:port/metrics), whose path counts.
// Any other path gives 404, any other method 405 (publish/MetricsText.h has these rules). Each
// connection gets one answer and is closed. A request whose head is larger than MaxRequestBytes,
// or not complete within RequestTimeoutMs of the connection, is closed without an answer.
// At most MaxConnections are held at once. When one more comes, the oldest connection that has
// not sent a whole request yet (idle, or stopped half-way) is closed to make room, so connections
// held open by some other process, even one on the scraper's own address, cannot shut a scrape
// out: a scraper sends its request at once and is the newest. Connections that have sent their
// request are being answered and are never dropped; only when all held ones are such is the new
// one closed at once (they close within moments). Nothing here waits: a burst of scrapes costs the
// event loop a few short steps each.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <algorithm>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

// The connections a server holds, oldest first, and the choice of the one that makes room for a
// new one (see above). Bookkeeping only: the caller closes the connections it is told to. Key
// names a connection (the server's socket; any value that compares in the tests).
template <typename TKey>
class TConnectionCap {
public:
    explicit TConnectionCap(qsizetype capacity) : FCapacity(capacity) {}

    struct TAdmission {
        bool Admitted = false;    // the new connection is held; when false it is to be closed at once
        std::optional<TKey> Drop; // a held connection to close to make room; no longer held
    };

    // A new connection came: admitted when there is room, or after dropping the oldest connection
    // that has not sent a whole request; refused when every held connection has sent one.
    TAdmission Admit(const TKey& key)
    {
        TAdmission admission;
        if (Size() >= FCapacity) {
            const auto idle = std::find_if(FHeld.begin(), FHeld.end(), [](const TEntry& e) { return !e.Requested; });
            if (idle == FHeld.end())
                return admission;
            admission.Drop = idle->Key;
            FHeld.erase(idle);
        }
        FHeld.push_back({key, false});
        admission.Admitted = true;
        return admission;
    }

    // key's whole request has come: from now on it is never dropped for a new one.
    void Requested(const TKey& key)
    {
        const auto held = Find(key);
        if (held != FHeld.end())
            held->Requested = true;
    }

    // key has closed; a key not held (already dropped or removed) is ignored.
    void Remove(const TKey& key)
    {
        const auto held = Find(key);
        if (held != FHeld.end())
            FHeld.erase(held);
    }

    // The connections held.
    qsizetype Size() const { return qsizetype(FHeld.size()); }

private:
    struct TEntry {
        TKey Key;
        bool Requested; // its whole request has come
    };

    typename std::vector<TEntry>::iterator Find(const TKey& key)
    {
        return std::find_if(FHeld.begin(), FHeld.end(), [&](const TEntry& e) { return e.Key == key; });
    }

    qsizetype FCapacity;
    std::vector<TEntry> FHeld; // oldest first
};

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
    // Stops listening; the connections held are served to their end.
    void Close();

    void SetText(const QByteArray& text) { FText = text; }

    // The connections held now: accepted and not closed yet.
    int OpenConnections() const { return int(FConnections.Size()); }

private:
    void Accept();
    void Serve(QTcpSocket* socket);
    // Closes socket at once, unanswered, and forgets it.
    void Drop(QTcpSocket* socket);

    QTcpServer* FServer;
    QByteArray FText;
    TConnectionCap<QTcpSocket*> FConnections{MaxConnections};
};
