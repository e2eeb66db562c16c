#include "data/MeasurementLog.h"

#include "data/FileOwner.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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
TLogSyncThenRunner LogSyncThenRunner;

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

// One line appended to the log and not yet known to be on the disk: the descriptor it was
// written through, and where it ends. Its sync may run on another thread (Sync touches only the
// descriptor); everything else runs on the writing thread. The descriptor is closed when the
// last holder lets go, also when a pending line is dropped (a logger that goes meanwhile).
struct TAppendedLine {
    int Fd = -1;
    int Error = 0;               // the write's error; 0 once the bytes are in the file
    qint64 Written = 0;          // bytes written (the whole line when Error is 0)
    off_t EndOfWrite = -1;       // the file's end after the write
    QString Folder;              // the log's folder
    bool FolderUnsynced = false; // the folder is synced with the line (a day's new file)

    TAppendedLine() = default;
    TAppendedLine(const TAppendedLine&) = delete;
    TAppendedLine& operator=(const TAppendedLine&) = delete;
    ~TAppendedLine()
    {
        if (Fd >= 0)
            ::close(Fd);
    }

    // fdatasync of the line (and of a new file's folder): 0, or the errno. Any thread.
    int Sync() const
    {
        int result = SyncData(Fd);
        if (result == 0 && FolderUnsynced)
            result = SyncFolder(Folder);
        return result;
    }
};

// Takes back the last `written` bytes of a regular file that ends at endOfWrite, unless another
// program appended behind them.
void CutBack(int fd, off_t endOfWrite, qint64 written)
{
    struct stat info {};
    if (written > 0 && endOfWrite >= 0 && ::fstat(fd, &info) == 0) {
        if (const std::optional<off_t> size =
                ShortWriteCutBack(S_ISREG(info.st_mode), info.st_size, endOfWrite, written))
            (void)::ftruncate(fd, *size);
    }
}

// Writes one line to the log without syncing it.
std::shared_ptr<TAppendedLine> AppendLine(const QByteArray& line)
{
    auto appended = std::make_shared<TAppendedLine>();
    const QByteArray path = QFile::encodeName(LogFileName);
    // O_APPEND makes the one write land at the end as a whole, also when another program
    // appends between two of our lines. O_NONBLOCK keeps a FIFO without a reader in the log's
    // place from holding the window thread in open() (it fails with ENXIO instead).
    bool created = false;
    appended->Fd = OpenForAppending(path, created);
    if (appended->Fd < 0) {
        appended->Error = errno;
        return appended;
    }
    // Root starting the logger from a user's folder must not leave the day's log root's: the
    // user's own runs that day would lose every line. Best effort: the line is written anyway.
    appended->Folder = QFileInfo(LogFileName).absolutePath();
    if (created) {
        (void)GiveNewFileToFolderOwner(appended->Fd, appended->Folder);
        FolderUnsynced = true;
    }
    appended->FolderUnsynced = FolderUnsynced;
    ssize_t written;
    do {
        written = ::write(appended->Fd, line.constData(), static_cast<size_t>(line.size()));
    } while (written < 0 && errno == EINTR);
    appended->Error = written < 0 ? errno : 0;
    appended->Written = written < 0 ? 0 : written;
    appended->EndOfWrite = ::lseek(appended->Fd, 0, SEEK_CUR); // after an appending write: its end
    // A full disk can take part of a line: take it back so no reader ever sees half a line, but
    // only while nobody has appended behind it (a second program logging into the same file).
    if (written >= 0 && written < line.size()) {
        appended->Error = ENOSPC;
        CutBack(appended->Fd, appended->EndOfWrite, appended->Written);
    }
    return appended;
}

// The line's end, once its sync (if it got that far) gave syncError: a line whose sync failed
// is taken back out of the file as a part line is, so that the comment that later counts it as
// lost is true; then the descriptor is closed. 0, or the errno that lost the line.
int FinishLine(TAppendedLine& appended, int syncError)
{
    int error = appended.Error;
    if (error == 0 && syncError != 0) {
        error = syncError;
        CutBack(appended.Fd, appended.EndOfWrite, appended.Written);
    }
    if (error == 0 && appended.FolderUnsynced)
        FolderUnsynced = false;
    if (appended.Fd >= 0) {
        const int fd = std::exchange(appended.Fd, -1);
        if (::close(fd) != 0 && error == 0 && errno != EINTR)
            error = errno;
    }
    return error;
}

// The bytes WriteLog appends for message: after lost lines, the note of them in front of the
// line, in the same write, so that the two are in the log together or not at all.
QByteArray LineWithLostNote(const QByteArray& message, const QDateTime& now)
{
    const QByteArray line = LogLine(message, now);
    const QByteArray lostNote = LostLinesLogLine(LostLines);
    return lostNote.isEmpty() ? line : lostNote + "\r\n" + line;
}

// Counts the line as written or lost and tells the observer.
void RecordResult(int error, const QDateTime& now)
{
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

} // namespace

void SetLogSyncRunner(TLogSyncRunner runner)
{
    LogSyncRunner = std::move(runner);
}

void SetLogSyncThenRunner(TLogSyncThenRunner runner)
{
    LogSyncThenRunner = std::move(runner);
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
    const std::shared_ptr<TAppendedLine> appended = AppendLine(LineWithLostNote(message, now));
    int syncError = 0;
    if (appended->Error == 0) {
        // On the disk before the caller shows, exports or publishes what the line says. The data
        // only (fdatasync): the file's times need not survive, its size does, and is synced with
        // it. (A copy of the runner: it may be replaced while it runs.)
        const TLogSyncRunner runner = LogSyncRunner;
        const auto sync = [appended] { return appended->Sync(); };
        syncError = runner ? runner(sync) : sync();
    }
    RecordResult(FinishLine(*appended, syncError), now);
}

void WriteLogThen(const QByteArray& message, const QDateTime& now, std::function<void(int error)> done)
{
    if (message.isEmpty() || LogFileName.isEmpty()) {
        done(0);
        return;
    }
    const std::shared_ptr<TAppendedLine> appended = AppendLine(LineWithLostNote(message, now));
    const auto finish = [appended, now, done = std::move(done)](int syncError) {
        const int error = FinishLine(*appended, syncError);
        RecordResult(error, now);
        done(error);
    };
    const TLogSyncThenRunner runner = LogSyncThenRunner;
    if (appended->Error != 0 || !runner) {
        finish(appended->Error != 0 ? 0 : appended->Sync());
        return;
    }
    runner([appended] { return appended->Sync(); }, finish);
}
