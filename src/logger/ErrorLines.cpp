#include "logger/ErrorLines.h"

#include "logger/ErrorChannel.h"

#include <QLocale>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TPriority PresenterPriority = TPriority::Error; // of ShowError's lines (TLinePriority)

QByteArray OneLine(const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.toUtf8();
}

} // namespace

QByteArray ErrorLine(const QDateTime& localTime, const QString& message)
{
    return QLocale::c().toString(localTime, QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8() + OneLine(message) + '\n';
}

QByteArray JournalLine(TPriority priority, const QString& message)
{
    return '<' + QByteArray::number(static_cast<int>(priority)) + '>' + OneLine(message) + '\n';
}

bool NamesJournalStream(const QByteArray& journalStream, dev_t device, ino_t inode)
{
    const qsizetype colon = journalStream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong streamDevice = journalStream.first(colon).toULongLong(&deviceOk);
    const qulonglong streamInode = journalStream.sliced(colon + 1).toULongLong(&inodeOk);
    return deviceOk && inodeOk && streamDevice == device && streamInode == inode;
}

bool StandardErrorIsJournal()
{
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream)
        return false;
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0)
        return false;
    return NamesJournalStream(QByteArray(stream), info.st_dev, info.st_ino);
}

void WriteServiceLine(TPriority priority, const QString& message)
{
    const QByteArray line =
        StandardErrorIsJournal() ? JournalLine(priority, message) : ErrorLine(QDateTime::currentDateTime(), message);
    // One write per line: lines of one run never interleave in the journal.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
}

void ShowErrorsOnStandardError()
{
    SetFrontEndErrorPresenter([](const QString& message) { WriteServiceLine(PresenterPriority, message); });
}

TLinePriority::TLinePriority(TPriority priority) : FPrevious(PresenterPriority)
{
    PresenterPriority = priority;
}

TLinePriority::~TLinePriority()
{
    PresenterPriority = FPrevious;
}
