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

void SetLogFileName(const QString& fileName)
{
    LogFileName = fileName;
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

// Writes one line to the log: 0, or the errno that lost it.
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
    if (created)
        (void)GiveNewFileToFolderOwner(fd, QFileInfo(LogFileName).absolutePath());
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
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    return error;
}

} // namespace

void SetLogWriteObserver(TLogWriteObserver observer)
{
    LogWriteObserver = std::move(observer);
}

void WriteLog(const QByteArray& message)
{
    if (message.isEmpty() || LogFileName.isEmpty())
        return;
    const int error = AppendLine(LogLine(message, QDateTime::currentDateTime()));
    if (LogWriteObserver) {
        try {
            LogWriteObserver(error);
        } catch (...) {
            // Nothing leaves WriteLog: its callers go on as if the line had been written.
        }
    }
}
