#include "app/SingleInstance.h"

#include "data/FolderLock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The request a later start sends, and the first's answers: one line each.
const QByteArray ShowRequest = "show\n";
const QByteArray ShownAnswer = "shown\n";
const QByteArray HeadlessAnswer = "headless\n";

QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// $XDG_RUNTIME_DIR when it is a folder of this user's (su keeps the caller's, which is not).
QString OwnRuntimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat status {};
    if (folder.isEmpty() || ::lstat(QFile::encodeName(folder).constData(), &status) != 0)
        return {};
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        return {};
    return folder;
}

// A socket file at path that is not this user's (or no socket at all) is removed: in a private
// folder only a folder left open earlier can hold one, and it must not speak for a logger.
void RemoveIfNotOurs(const QString& path)
{
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &status) != 0)
        return;
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid())
        ::unlink(name.constData());
}

} // namespace

QString TSingleInstance::ClaimFolder()
{
    if (const QString runtime = OwnRuntimeFolder(); !runtime.isEmpty())
        return runtime + QStringLiteral("/vornmeter");
    // Shared with other users: the user id keeps the names apart, the checks keep them out.
    return QDir::tempPath() + QStringLiteral("/vornmeter-%1").arg(::geteuid());
}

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
    return ClaimFolder() + QLatin1Char('/') + QString::fromLatin1(hash);
}

QString TSingleInstance::MakePrivateFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("%1: %2").arg(folder, SystemReason(errno));
    // Checked on the opened folder itself, never through a link.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("%1 is not a folder of its own (%2)").arg(folder, SystemReason(errno));
    QString problem;
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        problem = QStringLiteral("%1: %2").arg(folder, SystemReason(errno));
    else if (status.st_uid != ::geteuid())
        problem = QStringLiteral("%1 belongs to another user (uid %2)").arg(folder).arg(status.st_uid);
    else if ((status.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0)
        problem = QStringLiteral("%1: cannot make it private: %2").arg(folder, SystemReason(errno));
    ::close(fd);
    return problem;
}

TSingleInstance::TSingleInstance(const QString& settingsFile, QObject* parent)
    : QObject(parent), FSettingsFile(settingsFile), FSocketPath(SocketPathFor(settingsFile))
{}

TSingleInstance::~TSingleInstance()
{
    Release();
}

void TSingleInstance::Release()
{
    if (!FServer)
        return;
    // The claim's name goes only while it is still this logger's socket: a start that took over
    // while this logger did not answer has its own socket there now. Under the folder's lock, so
    // that no claim is renamed in between; a start holding the lock this long finds a socket
    // that refuses it and takes it over.
    const QString folder = QFileInfo(FSocketPath).path();
    const TFolderLock lock(folder, ReleaseLockWait);
    struct stat status {};
    const QByteArray name = QFile::encodeName(FSocketPath);
    if (lock.Held() && ::lstat(name.constData(), &status) == 0 && status.st_dev == FSocketDevice
        && status.st_ino == FSocketInode)
        ::unlink(name.constData());
    FServer->close(); // the listening socket; its name was given up above
    delete FServer;
    FServer = nullptr;
}

QString TSingleInstance::UnsureLine() const
{
    return QStringLiteral("vornmeter: cannot make sure that no other logger runs for %1 (%2); this one runs on")
        .arg(FSettingsFile, FProblem);
}

void TSingleInstance::ReleaseOnClose(QObject* window)
{
    window->installEventFilter(this);
}

bool TSingleInstance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        Release();
    return QObject::eventFilter(watched, event);
}

TSingleInstance::TAnswer TSingleInstance::HandOver() const
{
    RemoveIfNotOurs(FSocketPath);
    QLocalSocket socket;
    socket.connectToServer(FSocketPath);
    if (!socket.waitForConnected(int(ConnectWait.count())))
        return TAnswer::None;
    // A logger busy for a moment still answers within the wait; a socket that only takes the
    // connection is nobody's.
    socket.write(ShowRequest);
    const auto deadline = std::chrono::steady_clock::now() + AnswerWait;
    while (!socket.canReadLine()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || socket.bytesAvailable() > 64 || !socket.waitForReadyRead(int(left.count())))
            return TAnswer::None;
    }
    const QByteArray answer = socket.readLine();
    if (answer == ShownAnswer)
        return TAnswer::Shown;
    if (answer == HeadlessAnswer)
        return TAnswer::Headless;
    return TAnswer::None;
}

TSingleInstance::TClaim TSingleInstance::Claim()
{
    if (FServer)
        return TClaim::First;
    FProblem.clear();
    const QString folder = QFileInfo(FSocketPath).path();
    if (const QString problem = MakePrivateFolder(folder); !problem.isEmpty()) {
        FProblem = problem;
        return TClaim::Unknown;
    }
    const TFolderLock lock(folder, LockWait);
    if (!lock.Held()) {
        FProblem = lock.TimedOut() ? QStringLiteral("%1 stayed locked by another start").arg(folder)
                                   : QStringLiteral("%1 cannot be locked").arg(folder);
        return TClaim::Unknown;
    }
    switch (HandOver()) {
    case TAnswer::Shown:
        return TClaim::Handed;
    case TAnswer::Headless:
        return TClaim::HandedToHeadless;
    case TAnswer::None:
        break;
    }
    // Nobody answers: a socket file left there is stale, or its logger is going away.
    return Listen() ? TClaim::First : TClaim::Unknown;
}

bool TSingleInstance::Listen()
{
    // Bound at a name of this process's own, then renamed over the claim's name: a claim appears
    // whole, replacing a stale one in one step, and the name Qt removes when the server closes
    // (the one it was bound at) is never a later logger's claim.
    const QString bound = FSocketPath + QStringLiteral(".%1").arg(::getpid());
    const QByteArray boundName = QFile::encodeName(bound);
    const QByteArray claimName = QFile::encodeName(FSocketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (boundName.size() >= qsizetype(sizeof address.sun_path)) {
        FProblem = QStringLiteral("%1: %2").arg(bound, SystemReason(ENAMETOOLONG));
        return false;
    }
    std::memcpy(address.sun_path, boundName.constData(), size_t(boundName.size()));
    ::unlink(boundName.constData());
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    struct stat status {};
    const bool made = descriptor >= 0 && ::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                      && ::chmod(boundName.constData(), 0600) == 0 && ::listen(descriptor, 16) == 0
                      && ::rename(boundName.constData(), claimName.constData()) == 0
                      && ::lstat(claimName.constData(), &status) == 0;
    if (!made) {
        FProblem = QStringLiteral("%1: %2").arg(FSocketPath, SystemReason(errno));
        ::unlink(boundName.constData());
        if (descriptor >= 0)
            ::close(descriptor);
        return false;
    }
    FSocketDevice = status.st_dev;
    FSocketInode = status.st_ino;
    auto* server = new QLocalServer(this);
    if (!server->listen(descriptor)) {
        FProblem = QStringLiteral("%1: %2").arg(FSocketPath, server->errorString());
        delete server;
        ::unlink(claimName.constData());
        ::close(descriptor);
        return false;
    }
    FServer = server;
    connect(FServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* client = FServer->nextPendingConnection()) {
            connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
            connect(client, &QLocalSocket::readyRead, client, [this, client] {
                // One short line; anything longer is not ours and is dropped.
                if (client->bytesAvailable() > 64) {
                    client->abort();
                    return;
                }
                if (!client->canReadLine())
                    return;
                if (client->readLine() == ShowRequest) {
                    client->write(HasWindow ? ShownAnswer : HeadlessAnswer);
                    client->flush();
                    if (OnShowRequest)
                        OnShowRequest();
                }
                client->disconnectFromServer();
            });
        }
    });
    return true;
}
