#include "data/MeasurementLog.h"

#include <QDir>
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

void WriteLog(const QByteArray& message)
{
    if (message.isEmpty() || LogFileName.isEmpty())
        return;
    const QByteArray line = LogLine(message, QDateTime::currentDateTime());
    const QByteArray path = QFile::encodeName(LogFileName);
    // O_APPEND makes the one write land at the end as a whole, also when another program
    // appends between two of our lines. O_NONBLOCK keeps a FIFO without a reader in the log's
    // place from holding the window thread in open() (it fails with ENXIO instead).
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd < 0)
        return;
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (written < 0 && errno == EINTR);
    // A full disk can take part of a line: take it back so no reader ever sees half a line, but
    // only while nobody has appended behind it (a second program logging into the same file).
    if (written > 0 && written < line.size()) {
        const off_t endOfWrite = ::lseek(fd, 0, SEEK_CUR); // after an appending write: its end
        struct stat info {};
        if (endOfWrite >= 0 && ::fstat(fd, &info) == 0) {
            if (const std::optional<off_t> size =
                    ShortWriteCutBack(S_ISREG(info.st_mode), info.st_size, endOfWrite, written))
                (void)::ftruncate(fd, *size);
        }
    }
    ::close(fd);
}
