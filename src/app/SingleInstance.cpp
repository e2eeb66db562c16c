#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The request a later start sends: one line.
const QByteArray ShowRequest = "show\n";
constexpr int ConnectTimeoutMs = 1000;
constexpr int ReplyTimeoutMs = 1000;

// Holds an advisory lock on a file for its lifetime (released by the system if the process dies).
class TFileLock {
public:
    explicit TFileLock(const QString& path)
    {
        FFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0)
            return;
        while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {}
    }
    ~TFileLock()
    {
        if (FFd >= 0)
            ::close(FFd); // releases the lock
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

private:
    int FFd = -1;
};

} // namespace

QString TSingleInstance::SocketPathFor(const QString& settingsFile)
{
    const QFileInfo info(settingsFile);
    // The file may not exist yet (a first start): its folder's canonical path and its name.
    QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty()) {
        const QString folder = info.absoluteDir().canonicalPath();
        canonical = (folder.isEmpty() ? info.absolutePath() : folder) + QLatin1Char('/') + info.fileName();
    }
    const QByteArray hash = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    QString name = QStringLiteral("vornmeter-") + QString::fromLatin1(hash);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        // Shared with other users: the user id keeps the names apart.
        folder = QDir::tempPath();
        name = QStringLiteral("vornmeter-%1-").arg(::getuid()) + QString::fromLatin1(hash);
    }
    return folder + QLatin1Char('/') + name;
}

TSingleInstance::TSingleInstance(const QString& settingsFile, QObject* parent)
    : QObject(parent), FSocketPath(SocketPathFor(settingsFile))
{}

TSingleInstance::~TSingleInstance()
{
    if (FServer)
        FServer->close(); // removes the socket file
}

bool TSingleInstance::HandOver() const
{
    QLocalSocket socket;
    socket.connectToServer(FSocketPath);
    if (!socket.waitForConnected(ConnectTimeoutMs))
        return false;
    // A socket that takes a connection has a live logger behind it (a dead one's refuses), even
    // if that logger is busy for a moment: its answer is waited for, but not required.
    socket.write(ShowRequest);
    if (socket.waitForBytesWritten(ReplyTimeoutMs))
        socket.waitForReadyRead(ReplyTimeoutMs);
    return true;
}

TSingleInstance::TClaim TSingleInstance::Claim()
{
    if (FServer)
        return TClaim::First;
    const TFileLock lock(FSocketPath + QStringLiteral(".lock"));
    if (HandOver())
        return TClaim::Handed;
    // Nobody answers: a socket file left there is stale.
    QLocalServer::removeServer(FSocketPath);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(FSocketPath)) {
        delete server;
        return TClaim::Unknown;
    }
    FServer = server;
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, this, [this, client] {
                // One short line; anything longer is not ours and is dropped.
                if (client->bytesAvailable() > 64) {
                    client->abort();
                    return;
                }
                if (!client->canReadLine())
                    return;
                const QByteArray request = client->readLine();
                if (request == ShowRequest) {
                    client->write("ok\n");
                    client->flush();
                    if (OnShowRequest)
                        OnShowRequest();
                }
                client->disconnectFromServer();
            });
        }
    });
    return TClaim::First;
}
