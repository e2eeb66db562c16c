#include "link/PortWait.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <sys/stat.h>

namespace {

bool Present(const QByteArray& path)
{
    struct stat info {};
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0; // follows a link
}

// The nearest folder of path that exists, path's own folder first.
QString NearestExistingFolder(const QString& path)
{
    QString folder = QFileInfo(path).absolutePath();
    while (!QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return folder;
}

} // namespace

int RetryDelayMs(int failedTries)
{
    if (failedTries <= 0)
        return 0;
    constexpr int FirstMs = 1000;
    constexpr int LongestMs = 60000;
    // 1, 2, 4, ... 32 s, then the longest: the shift stays far from overflowing.
    return failedTries > 6 ? LongestMs : std::min(LongestMs, FirstMs << (failedTries - 1));
}

bool TryDue(bool present, bool presentBefore, int failedTries, qint64 msSinceLastTry)
{
    if (!present)
        return false;
    if (!presentBefore)
        return true;
    return msSinceLastTry >= RetryDelayMs(failedTries);
}

QStringList FoldersToWatch(const QByteArray& path)
{
    if (path.isEmpty())
        return {};
    const QString name = QString::fromLocal8Bit(path);
    QStringList folders{NearestExistingFolder(name)};
    const QFileInfo info(name);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget(); // absolute, whether it exists or not
        if (!target.isEmpty())
            folders << NearestExistingFolder(target);
    }
    folders.removeDuplicates();
    return folders;
}

TPortWait::TPortWait(QObject* parent) : QObject(parent)
{
    FTimer.setSingleShot(true);
    connect(&FTimer, &QTimer::timeout, this, [this] { Look(); });
}

void TPortWait::Start()
{
    Stop();
    FActive = true;
    FPath = PathInForce ? PathInForce() : QByteArray();
    FFirstLookDone = false;
    FPresentBefore = false;
    FFailedTries = 0;
    FLastTry = Clock::now();
    FWatcher = new QFileSystemWatcher(this);
    // Every change in a watched folder is only a reason to look: the look decides.
    connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { Look(); });
    Watch();
    FTimer.start(FirstLookMs);
}

void TPortWait::Stop()
{
    FActive = false;
    FTimer.stop();
    delete FWatcher;
    FWatcher = nullptr;
}

void TPortWait::TryFailed()
{
    ++FFailedTries;
    FLastTry = Clock::now();
    if (FActive && !FTrying)
        Look(); // arms the back-off for a path that stays (inside a try, Look arms it after)
}

QStringList TPortWait::Watched() const
{
    return FWatcher ? FWatcher->directories() : QStringList();
}

void TPortWait::Watch()
{
    if (!FWatcher)
        return;
    QStringList wanted = FoldersToWatch(FPath);
    if (!MappingFile.isEmpty())
        wanted << QFileInfo(MappingFile).absolutePath();
    wanted.removeDuplicates();
    const QStringList watched = FWatcher->directories();
    for (const QString& folder : watched)
        if (!wanted.contains(folder))
            FWatcher->removePath(folder);
    for (const QString& folder : wanted)
        if (!watched.contains(folder))
            FWatcher->addPath(folder);
}

void TPortWait::Look()
{
    if (!FActive || FTrying)
        return;
    const QByteArray path = PathInForce ? PathInForce() : FPath;
    if (path != FPath) {
        // Another mapping: another device, tried as one plugged in anew.
        FPath = path;
        FPresentBefore = false;
        FFailedTries = 0;
    }
    Watch(); // the folders may have come or gone
    if (!FFirstLookDone) {
        if (FTimer.isActive())
            return; // the first look is still to come
        FFirstLookDone = true;
    }
    const bool present = Present(FPath);
    const bool cameBack = present && !FPresentBefore;
    const qint64 sinceLastTry = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FLastTry).count();
    const bool due = TryDue(present, FPresentBefore, FFailedTries, sinceLastTry);
    FPresentBefore = present;
    if (!due) {
        // A path that stays is looked at again when its back-off has passed; an absent one only
        // when a watched folder changes.
        if (present)
            FTimer.start(int(std::max<qint64>(0, RetryDelayMs(FFailedTries) - sinceLastTry)));
        else
            FTimer.stop();
        return;
    }
    FTimer.stop();
    if (cameBack)
        FFailedTries = 0; // a device plugged in anew starts the back-off anew
    FLastTry = Clock::now();
    FTrying = true;
    struct TTrying {
        bool& Flag;
        ~TTrying() { Flag = false; }
    } trying{FTrying};
    if (OnTry)
        OnTry();
    // Still waiting and nothing armed (a try the owner could not make now): look again after
    // the back-off rather than never.
    if (FActive && !FTimer.isActive())
        FTimer.start(RetryDelayMs(std::max(1, FFailedTries)));
}
