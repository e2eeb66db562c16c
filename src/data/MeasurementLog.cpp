#include "data/MeasurementLog.h"

#include "data/FileOwner.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString LogFileName;

QString MakeLogFileName(const QString& folder, const QDate& startDate)
{
    return QDir(folder).filePath(QStringLiteral("vorn") + startDate.toString(QStringLiteral("yyMMdd"))
                                 + QStringLiteral(".csv"));
}

namespace {

TLostLogLines LostLines; // since the last line written
// The log was made by this program and its folder not synced since (the line that made it may
// have been lost): the next line written syncs it.
bool FolderUnsynced = false;

} // namespace

void SetLogFileName(const QString& fileName)
{
    LogFileName = fileName;
    LostLines = {};
    FolderUnsynced = false;
}

TLostLogLines LostLogLines()
{
    return LostLines;
}

QByteArray LostLinesLogLine(const TLostLogLines& lost)
{
    if (lost.Count <= 0)
        return {};
    const auto stamp = [](const QDateTime& time) {
        return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
    };
    const QByteArray when =
        lost.Count == 1 ? "at " + stamp(lost.First) : "between " + stamp(lost.First) + " and " + stamp(lost.Last);
    return "# " + QByteArray::number(lost.Count) + (lost.Count == 1 ? " line" : " lines") + " lost " + when
           + " (the log could not be written)";
}

QByteArray LogStamp(const QDateTime& localTime)
{
    // QDateTime::toString with a format is locale-independent for these numeric fields.
    return localTime.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss,")).toLatin1();
}

QByteArray LogLine(const QByteArray& message, const QDateTime& localTime)
{
    if (message.isEmpty())
        return {};
    QByteArray line;
    if (!message.startsWith('#'))
        line = LogStamp(localTime);
    line += message;
    line += "\r\n";
    return line;
}

std::optional<off_t> ShortWriteCutBack(bool regularFile, off_t sizeNow, off_t endOfWrite, qint64 written)
{
    if (!regularFile || written <= 0 || endOfWrite < written || sizeNow != endOfWrite)
        return std::nullopt;
    return endOfWrite - static_cast<off_t>(written);
}

namespace {

TLogWriteObserver LogWriteObserver;
TLogSyncRunner LogSyncRunner;

constexpr int AppendFlags = O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Opens the log for appending, creating it when it is missing; created tells whether this call
// made it. -1 with errno set when it cannot be opened.
int OpenForAppending(const QByteArray& path, bool& created)
{
    created = false;
    const int fd = ::open(path.constData(), AppendFlags);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const int made = ::open(path.constData(), AppendFlags | O_CREAT | O_EXCL, 0644);
    if (made >= 0 || errno != EEXIST) {
        created = made >= 0;
        return made;
    }
    // Made by another program meanwhile, or a symbolic link to a file yet to be made (O_EXCL
    // never follows one): opened as the program always opened its log.
    return ::open(path.constData(), AppendFlags | O_CREAT, 0644);
}

// fdatasync, again after a signal: 0, or the errno. A descriptor that cannot be synced at all
// (a FIFO or a device in the log's place, EINVAL) has nothing to wait for: 0.
int SyncData(int fd)
{
    int result;
    do {
        result = ::fdatasync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 || errno == EINVAL ? 0 : errno;
}

// Makes a new file's name in its folder durable: without it a power cut soon after the day's
// first line can leave the folder without the file, whatever was synced inside the file.
int SyncFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error;
    do {
        error = ::fsync(fd) == 0 ? 0 : errno;
    } while (error == EINTR);
    if (error == EINVAL) // a file system that has nothing to sync for a folder
        error = 0;
    ::close(fd); // read-only: nothing its close could report is the line's
    return error;
}

// Writes one line to the log and syncs it: 0, or the errno that lost it.
int AppendLine(const QByteArray& line)
{
    const QByteArray path = QFile::encodeName(LogFileName);
    // O_APPEND makes the one write land at the end as a whole, also when another program
    // appends between two of our lines. O_NONBLOCK keeps a FIFO without a reader in the log's
    // place from holding the window thread in open() (it fails with ENXIO instead).
    bool created = false;
    const int fd = OpenForAppending(path, created);
    if (fd < 0)
        return errno;
    // Root starting the logger from a user's folder must not leave the day's log root's: the
    // user's own runs that day would lose every line. Best effort: the line is written anyway.
    const QString folder = QFileInfo(LogFileName).absolutePath();
    if (created) {
        (void)GiveNewFileToFolderOwner(fd, folder);
        FolderUnsynced = true;
    }
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (written < 0 && errno == EINTR);
    int error = written < 0 ? errno : 0;
    // A full disk can take part of a line: take it back so no reader ever sees half a line, but
    // only while nobody has appended behind it (a second program logging into the same file).
    if (written >= 0 && written < line.size()) {
        error = ENOSPC;
        const off_t endOfWrite = ::lseek(fd, 0, SEEK_CUR); // after an appending write: its end
        struct stat info {};
        if (written > 0 && endOfWrite >= 0 && ::fstat(fd, &info) == 0) {
            if (const std::optional<off_t> size =
                    ShortWriteCutBack(S_ISREG(info.st_mode), info.st_size, endOfWrite, written))
                (void)::ftruncate(fd, *size);
        }
    }
    // On the disk before the caller shows, exports or publishes what the line says. The data
    // only (fdatasync): the file's times need not survive, its size does, and is synced with it.
    // A new day's file has its folder synced too.
    const bool folderUnsynced = FolderUnsynced;
    const auto sync = [fd, folderUnsynced, &folder] {
        int result = SyncData(fd);
        if (result == 0 && folderUnsynced)
            result = SyncFolder(folder);
        return result;
    };
    if (error == 0) {
        // (A copy: the runner may be replaced while it runs.)
        const TLogSyncRunner runner = LogSyncRunner;
        error = runner ? runner(sync) : sync();
        if (error == 0)
            FolderUnsynced = false;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

} // namespace

void SetLogSyncRunner(TLogSyncRunner runner)
{
    LogSyncRunner = std::move(runner);
}

void SetLogWriteObserver(TLogWriteObserver observer)
{
    LogWriteObserver = std::move(observer);
}

void WriteLog(const QByteArray& message)
{
    WriteLog(message, QDateTime::currentDateTime());
}

void WriteLog(const QByteArray& message, const QDateTime& now)
{
    if (message.isEmpty() || LogFileName.isEmpty())
        return;
    const QByteArray line = LogLine(message, now);
    // After lost lines, the note of them goes in front of the line, in the same write: the
    // two are in the log together or not at all.
    const QByteArray lostNote = LostLinesLogLine(LostLines);
    const int error = AppendLine(lostNote.isEmpty() ? line : lostNote + "\r\n" + line);
    if (error == 0) {
        LostLines = {};
    } else {
        if (LostLines.Count == 0)
            LostLines.First = now;
        LostLines.Last = now;
        ++LostLines.Count;
    }
    if (LogWriteObserver) {
        try {
            LogWriteObserver(error);
        } catch (...) {
            // Nothing leaves WriteLog: its callers go on as if the line had been written.
        }
    }
}
