// The measurement log: names, stamps, lines and the silent failures.
#include "data/MeasurementLog.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(MeasurementLog, FileNameCarriesTheStartDate)
{
    EXPECT_EQ(MakeLogFileName("/opt/vorn", QDate(2024, 5, 1)), QString("/opt/vorn/vorn240501.csv"));
    EXPECT_EQ(MakeLogFileName("/opt/vorn/", QDate(2009, 12, 31)), QString("/opt/vorn/vorn091231.csv"));
    EXPECT_EQ(MakeLogFileName("/x", QDate(2100, 1, 9)), QString("/x/vorn000109.csv"));
}

TEST(MeasurementLog, LinesAreStampedUnlessTheyAreComments)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(13, 5, 9));
    EXPECT_EQ(LogStamp(t), "2024/05/01 13:05:09,");
    EXPECT_EQ(LogStamp(QDateTime(QDate(2024, 4, 30), QTime(0, 0, 1))), "2024/04/30 00:00:01,");
    EXPECT_EQ(LogLine("23.5,24.0", t), "2024/05/01 13:05:09,23.5,24.0\r\n");
    EXPECT_EQ(LogLine("# Vorn meter Version0.05 with VORN-TM 1", t), "# Vorn meter Version0.05 with VORN-TM 1\r\n");
    EXPECT_EQ(LogLine("#23.5", t), "#23.5\r\n") << "a reply that begins with # is a comment line too";
    EXPECT_EQ(LogLine("", t), "");
    EXPECT_EQ(LogLine("★デバッグモード★", t), QByteArray("2024/05/01 13:05:09,★デバッグモード★\r\n"));
}

TEST(MeasurementLog, WriteLogAppendsWholeLines)
{
    QTemporaryDir dir;
    SetLogFileName(dir.filePath("vorn240501.csv"));
    WriteLog("# header");
    WriteLog("");
    WriteLog("21.5,22.0");
    WriteLog("# header");
    const QList<QByteArray> lines = ReadWholeFile(LogFileName).split('\n');
    ASSERT_EQ(lines.size(), 4); // three lines and the empty rest after the last LF
    EXPECT_EQ(lines[0], "# header\r");
    EXPECT_TRUE(lines[1].endsWith(",21.5,22.0\r"));
    EXPECT_EQ(lines[1].size(), QByteArray("2024/05/01 13:05:09,21.5,22.0\r").size());
    EXPECT_EQ(lines[2], "# header\r");
    EXPECT_EQ(lines[3], "");
}

namespace {

// Records what the log's observer is told, for the lifetime of the object.
class TLogOutcomes {
public:
    TLogOutcomes()
    {
        SetLogWriteObserver([this](int error) { Errors.push_back(error); });
    }
    ~TLogOutcomes() { SetLogWriteObserver({}); }
    TLogOutcomes(const TLogOutcomes&) = delete;
    TLogOutcomes& operator=(const TLogOutcomes&) = delete;
    std::vector<int> Errors;
};

} // namespace

TEST(MeasurementLog, AnUnwritableLogLosesTheLineSilentlyAndRecovers)
{
    QTemporaryDir dir;
    TLogOutcomes outcomes;
    // The log's folder does not exist yet, then the log's name is taken by a folder.
    SetLogFileName(dir.filePath("missing/vorn.csv"));
    WriteLog("lost 1");
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing"));
    ASSERT_TRUE(QDir(dir.path()).mkdir("missing/vorn.csv"));
    WriteLog("lost 2");
    ASSERT_TRUE(QDir(dir.path()).rmdir("missing/vorn.csv"));
    const TLostLogLines lost = LostLogLines();
    EXPECT_EQ(lost.Count, 2);
    EXPECT_LE(lost.First, lost.Last);
    WriteLog("# kept");
    WriteLog(""); // nothing tried, nothing told
    // The first line written again comes behind the note of the lost ones.
    EXPECT_EQ(ReadWholeFile(LogFileName), LostLinesLogLine(lost) + "\r\n# kept\r\n");
    EXPECT_EQ(LostLogLines().Count, 0);
    // The caller hears nothing; the observer hears of every line tried, and why it was lost.
    EXPECT_EQ(outcomes.Errors, (std::vector<int>{ENOENT, EISDIR, 0}));
}

TEST(MeasurementLog, TheNoteOfLostLinesSaysHowManyAndWhen)
{
    const QDateTime first(QDate(2024, 5, 1), QTime(13, 5, 9));
    const QDateTime last(QDate(2024, 5, 2), QTime(0, 7, 9));
    const struct {
        TLostLogLines Lost;
        QByteArray Line;
    } cases[] = {
        {{0, {}, {}}, ""},
        {{1, first, first}, "# 1 line lost at 2024/05/01 13:05:09 (the log could not be written)"},
        {{3, first, last},
         "# 3 lines lost between 2024/05/01 13:05:09 and 2024/05/02 00:07:09 (the log could not be written)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LostLinesLogLine(c.Lost), c.Line);
    // A new log name starts afresh: no note of another log's lost lines.
    QTemporaryDir dir;
    SetLogFileName(dir.filePath("missing/vorn.csv"));
    WriteLog("# lost");
    EXPECT_EQ(LostLogLines().Count, 1);
    SetLogFileName(dir.filePath("vorn.csv"));
    EXPECT_EQ(LostLogLines().Count, 0);
    WriteLog("# first");
    EXPECT_EQ(ReadWholeFile(LogFileName), "# first\r\n");
}

// Root logging into a user's folder (started from a portable copy there) leaves the day's log to
// that user, as it leaves the settings file: the user's own runs that day can still write it.
TEST(MeasurementLog, ALogThatRootCreatesInAUsersFolderIsTheUsers)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to create a file for another user";
    QTemporaryDir dir;
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    const QByteArray folder = QFile::encodeName(dir.path());
    ASSERT_EQ(::chown(folder.constData(), nobody->pw_uid, nobody->pw_gid), 0);
    SetLogFileName(dir.filePath("vorn.csv"));
    WriteLog("# first");
    WriteLog("# second");
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(LogFileName).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(ReadWholeFile(LogFileName), "# first\r\n# second\r\n");

    // An existing log keeps its owner: only a file root makes is given away.
    ASSERT_EQ(::chown(QFile::encodeName(LogFileName).constData(), 0, 0), 0);
    WriteLog("# third");
    ASSERT_EQ(::stat(QFile::encodeName(LogFileName).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
}

TEST(MeasurementLog, AFifoWithoutReaderInTheLogsPlaceNeverHoldsTheCaller)
{
    QTemporaryDir dir;
    SetLogFileName(dir.filePath("vorn.csv"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(LogFileName).constData(), 0644), 0);
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread writer([&] {
        WriteLog("# lost");
        finished.set_value();
    });
    const bool returned = done.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    if (!returned) {
        // Let the stuck open go on by reading once, so that the test ends.
        const int reader = ::open(QFile::encodeName(LogFileName).constData(), O_RDONLY);
        writer.join();
        ::close(reader);
    } else {
        writer.join();
    }
    EXPECT_TRUE(returned) << "WriteLog waited for a reader of the FIFO";
}

TEST(MeasurementLog, APartLineIsCutOffOnlyWhileNobodyAppendedBehindIt)
{
    struct Case {
        const char* What;
        bool Regular;
        off_t SizeNow, EndOfWrite;
        qint64 Written;
        std::optional<off_t> CutTo;
    };
    const Case cases[] = {
        {"part line at the end", true, 108, 108, 8, 100},
        {"another line appended behind it", true, 130, 108, 8, std::nullopt},
        {"nothing written", true, 100, 100, 0, std::nullopt},
        {"write failed", true, 100, 100, -1, std::nullopt},
        {"not a regular file", false, 108, 108, 8, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShortWriteCutBack(c.Regular, c.SizeNow, c.EndOfWrite, c.Written), c.CutTo) << c.What;
    }

    // A real short write: the file size limit lets only part of the line in.
    QTemporaryDir dir;
    SetLogFileName(dir.filePath("vorn.csv"));
    WriteLog("# first");
    const QByteArray before = ReadWholeFile(LogFileName);
    TLogOutcomes outcomes;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(before.size() + 3);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    WriteLog("# a line longer than three bytes");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadWholeFile(LogFileName), before);
    EXPECT_EQ(outcomes.Errors, std::vector<int>{ENOSPC}) << "a line cut back is a line lost";
}

// A line whose sync fails is not on the disk: it is taken back out of the file, so that the note
// that later counts it as lost is true (and the line is not in the log twice over, once as a line
// and once as lost). Both ways of writing: WriteLog, and WriteLogThen with its sync finished later.
TEST(MeasurementLog, ALineWhoseSyncFailsIsTakenBackAndCountedLost)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(13, 5, 9));
    for (const bool later : {false, true}) {
        SCOPED_TRACE(later ? "WriteLogThen" : "WriteLog");
        QTemporaryDir dir;
        TLogOutcomes outcomes;
        SetLogFileName(dir.filePath("vorn.csv"));
        WriteLog("# kept", t);
        int doneWith = -1;
        if (later) {
            SetLogSyncThenRunner([](std::function<int()>, std::function<void(int)> finish) { finish(EIO); });
            WriteLogThen("21.5", t, [&](int error) { doneWith = error; });
            SetLogSyncThenRunner({});
            EXPECT_EQ(doneWith, EIO);
        } else {
            SetLogSyncRunner([](const std::function<int()>&) { return EIO; });
            WriteLog("21.5", t);
            SetLogSyncRunner({});
        }
        EXPECT_EQ(ReadWholeFile(LogFileName), "# kept\r\n") << "the unsynced line is taken back";
        EXPECT_EQ(LostLogLines().Count, 1);
        WriteLog("22.0", t);
        EXPECT_EQ(ReadWholeFile(LogFileName),
                  "# kept\r\n" + LostLinesLogLine({1, t, t}) + "\r\n2024/05/01 13:05:09,22.0\r\n");
        EXPECT_EQ(outcomes.Errors, (std::vector<int>{0, EIO, 0}));
    }
}

// A line still being synced while another is written behind it: the later line is never taken
// with it when the first one's sync fails; the first stays (it cannot be cut out of the middle)
// and is counted lost, and done comes after the observer heard of the line.
TEST(MeasurementLog, ALineWrittenBehindAPendingOneIsNeverTakenBack)
{
    const QDateTime t(QDate(2024, 5, 1), QTime(13, 5, 9));
    QTemporaryDir dir;
    TLogOutcomes outcomes;
    SetLogFileName(dir.filePath("vorn.csv"));
    std::function<void(int)> pending;
    SetLogSyncThenRunner([&](std::function<int()>, std::function<void(int)> finish) { pending = std::move(finish); });
    std::vector<int> order;
    WriteLogThen("21.5", t, [&](int error) { order.push_back(1000 + error); });
    SetLogSyncThenRunner({});
    ASSERT_TRUE(pending);
    EXPECT_TRUE(order.empty()) << "done waits for the sync";
    WriteLog("22.0", t);
    pending(EIO);
    EXPECT_EQ(ReadWholeFile(LogFileName), "2024/05/01 13:05:09,21.5\r\n2024/05/01 13:05:09,22.0\r\n");
    EXPECT_EQ(outcomes.Errors, (std::vector<int>{0, EIO}));
    EXPECT_EQ(order, (std::vector<int>{1000 + EIO}));
}
