#include "data/MeasurementLog.h"

#include <QDir>
#include <cerrno>
#include <fcntl.h>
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

void WriteLog(const QByteArray& message)
{
    if (message.isEmpty() || LogFileName.isEmpty())
        return;
    const QByteArray line = LogLine(message, QDateTime::currentDateTime());
    const QByteArray path = QFile::encodeName(LogFileName);
    // O_APPEND makes the one write land at the end as a whole, also when another program
    // appends between two of our lines.
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return;
    const off_t sizeBefore = ::lseek(fd, 0, SEEK_END);
    ssize_t written;
    do {
        written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
    } while (written < 0 && errno == EINTR);
    // A full disk can take part of a line: take it back so no reader ever sees half a line.
    if (written != static_cast<ssize_t>(line.size()) && sizeBefore >= 0)
        ::ftruncate(fd, sizeBefore);
    ::close(fd);
}
