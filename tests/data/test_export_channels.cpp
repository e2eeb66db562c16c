// The channel export files: what each file holds after a measurement, which files a failure
// leaves alone, and that a reader never catches a file empty or half-written.
#include "data/ExportChannels.h"
#include "data/FileErrors.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"
#include "support/ReadOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const QByteArray DefaultMsgA = QByteArrayLiteral("現在の気温");
const QByteArray DefaultMsgB = QByteArrayLiteral("℃");
const QString InvalidName = QStringLiteral("不正なファイル名です");
const QString NoFolder = QStringLiteral("フォルダーが見つかりません");
const QString AccessDenied = QStringLiteral("ファイルへのアクセスが拒否されました");

QByteArray Line(const QByteArray& value)
{
    return DefaultMsgA + value + DefaultMsgB + "\r\n";
}

// Runs fn and returns the EInOutError it throws; fails the test when it throws none.
template <typename Fn>
std::optional<EInOutError> ThrownInOutError(Fn fn)
{
    try {
        fn();
    } catch (const EInOutError& error) {
        return error;
    }
    ADD_FAILURE() << "no EInOutError thrown";
    return std::nullopt;
}

// Every test works in its own temporary folder; the four channels default to files ch1 .. ch4
// in it, all enabled.
class ExportChannelsTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;

    QString Path(const QString& name) const { return Dir.filePath(name); }
    QByteArray Name(const QString& name) const { return QFile::encodeName(Path(name)); }

    TExportChannels AllEnabled() const
    {
        TExportChannels channels;
        for (int n = 1; n <= 4; ++n) {
            channels[n].Enabled = true;
            channels[n].FileName = Name(QStringLiteral("ch%1").arg(n));
        }
        return channels;
    }

    // The names in the folder, sorted: shows left-over temporary files.
    QStringList Entries() const
    {
        return QDir(Dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

} // namespace

TEST(ExportRecords, DefaultsAndChannelIndexing)
{
    const TExportChannels channels;
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(channels[n].Enabled);
        EXPECT_EQ(channels[n].FileName, "CH" + QByteArray::number(n) + ".txt");
        EXPECT_EQ(channels[n].MsgA, DefaultMsgA);
        EXPECT_EQ(channels[n].MsgB, DefaultMsgB);
    }
    EXPECT_THROW(channels[0], std::out_of_range);
    EXPECT_THROW(channels[5], std::out_of_range);
}

TEST(ExportRecords, LoadsEveryChannelFromTheSettingsWithDefaultsForWhatIsMissing)
{
    QTemporaryDir dir;
    const QString iniName = dir.filePath(QStringLiteral("vornmeter.ini"));
    // Channel 1 is complete, channel 2 only enabled, channel 3 has a malformed Boolean and
    // its own texts, channel 4 is absent; key case does not matter.
    WriteWholeFile(iniName, "[Vorn meter]\r\n"
                            "CH1=1\r\nCH1FileName=/tmp/out one.txt\r\nCH1MsgA=Temp:\r\nCH1MsgB=deg C\r\n"
                            "ch2=1\r\n"
                            "CH3=yes\r\nCH3FileName=x.txt\r\nCH3MsgA=\r\nCH3MsgB=deg\r\n");
    const TIniFile iniFile(iniName);

    TExportChannels expected;
    expected[1] = {true, "/tmp/out one.txt", "Temp:", "deg C"};
    expected[2].Enabled = true;
    expected[3].FileName = "x.txt";
    expected[3].MsgA = "";
    expected[3].MsgB = "deg";

    const TExportChannels loaded = LoadExportChannels(iniFile);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(loaded[n].Enabled, expected[n].Enabled);
        EXPECT_EQ(loaded[n].FileName, expected[n].FileName);
        EXPECT_EQ(loaded[n].MsgA, expected[n].MsgA);
        EXPECT_EQ(loaded[n].MsgB, expected[n].MsgB);
    }
}

TEST(ExportRecords, NoSettingsFileGivesTheDefaults)
{
    QTemporaryDir dir;
    EXPECT_EQ(LoadExportChannels(TIniFile(dir.filePath(QStringLiteral("none.ini")))), TExportChannels());
}

TEST_F(ExportChannelsTest, EachEnabledChannelGetsItsFieldOfTheReply)
{
    const struct {
        const char* name;
        QByteArray reply;
        std::vector<int> enabled;
        // Expected value per channel 1..4; nullptr: the file is not written.
        std::array<const char*, 4> values;
    } cases[] = {
        {"four fields, all channels", "23.5,24.0,22.1,25.3", {1, 2, 3, 4}, {"23.5", "24.0", "22.1", "25.3"}},
        {"two fields, channels 3 and 4", "23.5,24.0", {3, 4}, {nullptr, nullptr, "", ""}},
        {"empty reply", "", {1, 2, 3, 4}, {"", "", "", ""}},
        {"blanks and empty fields kept", " 23.5, 24.0 ,,x", {1, 2, 3, 4}, {" 23.5", " 24.0 ", "", "x"}},
        {"more than four fields", "1,2,3,4,5", {4}, {nullptr, nullptr, nullptr, "4"}},
        {"one field", "-0.5", {1, 2}, {"-0.5", "", nullptr, nullptr}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TExportChannels channels;
        for (int n : c.enabled)
            channels[n].Enabled = true;
        for (int n = 1; n <= 4; ++n)
            channels[n].FileName = QFile::encodeName(dir.filePath(QStringLiteral("ch%1").arg(n)));

        ExportChannels(channels, c.reply);

        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const QString path = dir.filePath(QStringLiteral("ch%1").arg(n));
            if (c.values[static_cast<std::size_t>(n - 1)] == nullptr)
                EXPECT_FALSE(QFile::exists(path));
            else
                EXPECT_EQ(ReadWholeFile(path), Line(c.values[static_cast<std::size_t>(n - 1)]));
        }
    }
}

TEST_F(ExportChannelsTest, WritesTheTextsAsBytesAndReplacesTheWholeOldContent)
{
    TExportChannels channels = AllEnabled();
    channels[2].MsgA = "";
    channels[2].MsgB = "\x83\x8e"; // bytes that are not UTF-8 go through untouched
    WriteWholeFile(Path("ch2"), "a much longer line that was there before\r\nand a second line\r\n");

    ExportChannels(channels, "1,2");

    EXPECT_EQ(ReadWholeFile(Path("ch2")), QByteArray("2\x83\x8e\r\n"));
}

TEST_F(ExportChannelsTest, TwoChannelsWithOneFileLeaveTheHigherChannelsLine)
{
    TExportChannels channels = AllEnabled();
    channels[3].FileName = channels[1].FileName;

    ExportChannels(channels, "10,20,30,40");

    EXPECT_EQ(ReadWholeFile(Path("ch1")), Line("30"));
}

TEST_F(ExportChannelsTest, AFailingChannelStopsTheExportAndLeavesTheLaterFilesAsTheyWere)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("a folder")));
    WriteWholeFile(Path("plain file"), "x");
    const struct {
        const char* name;
        QByteArray fileName;
        QString text;
        int code;
    } cases[] = {
        {"folder does not exist", Name("missing/ch2"), NoFolder, ENOENT},
        {"a folder on the way is a file", Name("plain file/ch2"), NoFolder, ENOTDIR},
        {"name is a folder", Name("a folder"), AccessDenied, EISDIR},
        {"empty name", "", InvalidName, ENOENT},
        {"name with a NUL byte", Name("ch2") + QByteArray(1, '\0') + "x", InvalidName, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int n = 1; n <= 4; ++n)
            WriteWholeFile(Path(QStringLiteral("ch%1").arg(n)), "old\r\n");
        TExportChannels channels = AllEnabled();
        channels[2].FileName = c.fileName;

        const auto error = ThrownInOutError([&] { ExportChannels(channels, "1.0,2.0,3.0,4.0"); });

        ASSERT_TRUE(error.has_value());
        // The system's text, then which channel and file.
        EXPECT_EQ(error->Message(), c.text + "\n" + ExportFailurePlace(2, c.fileName, QDir::currentPath()));
        EXPECT_EQ(error->ErrorCode(), c.code);
        EXPECT_EQ(ReadWholeFile(Path("ch1")), Line("1.0"));
        EXPECT_EQ(ReadWholeFile(Path("ch2")), "old\r\n");
        EXPECT_EQ(ReadWholeFile(Path("ch3")), "old\r\n");
        EXPECT_EQ(ReadWholeFile(Path("ch4")), "old\r\n");
    }
    EXPECT_EQ(Entries(), (QStringList{"a folder", "ch1", "ch2", "ch3", "ch4", "plain file"}))
        << "no temporary file is left behind";
}

TEST(ExportErrors, TheSecondLineNamesTheChannelAndTheFileAsResolved)
{
    EXPECT_EQ(ExportFailurePlace(3, "/srv/www/temp.txt", "/home/u"),
              QStringLiteral("CH3 のファイル: /srv/www/temp.txt"));
    EXPECT_EQ(ExportFailurePlace(1, "CH1.txt", "/home/u"), QStringLiteral("CH1 のファイル: /home/u/CH1.txt"));
    EXPECT_EQ(ExportFailurePlace(4, "sub/気温.txt", "/tmp"), QStringLiteral("CH4 のファイル: /tmp/sub/気温.txt"));
    EXPECT_EQ(ExportFailurePlace(2, "", "/tmp"), QStringLiteral("CH2 のファイル: "));
}

// A file without write bits is refused even for root, with the access-denied text, and left as it
// was: the rename of a new file over it would succeed in a writable folder.
TEST_F(ExportChannelsTest, AReadOnlyFileIsRefusedAndLeftAsItWas)
{
    WriteWholeFile(Path("ch1"), "old\r\n");
    ASSERT_EQ(::chmod(Name("ch1").constData(), 0444), 0);
    struct stat before {};
    ASSERT_EQ(::stat(Name("ch1").constData(), &before), 0);

    const auto error = ThrownInOutError([&] { WriteExportFile(Name("ch1"), "new\r\n"); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message(), AccessDenied);
    EXPECT_EQ(error->ErrorCode(), EACCES);
    struct stat after {};
    ASSERT_EQ(::stat(Name("ch1").constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadWholeFile(Path("ch1")), "old\r\n");
    EXPECT_EQ(Entries(), QStringList{"ch1"});

    const struct {
        mode_t Mode;
        int AccessError, Refusal;
    } cases[] = {{0444, 0, EACCES}, {0400, 0, EACCES},      {0200, 0, 0},
                 {0464, 0, 0},      {0644, EACCES, EACCES}, {0644, EROFS, EROFS}};
    for (const auto& c : cases) {
        EXPECT_EQ(ExistingFileRefusal(S_IFREG | c.Mode, c.AccessError), c.Refusal) << std::oct << c.Mode;
    }
}

// A file with a second name (a hard link into a web root) keeps showing the newest line under
// every name: it is rewritten in place, not replaced.
TEST_F(ExportChannelsTest, AFileWithMoreThanOneLinkIsRewrittenInPlace)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("www")));
    WriteWholeFile(Path("ch1"), "a longer old line\r\n");
    ASSERT_EQ(::link(Name("ch1").constData(), Name("www/temp.txt").constData()), 0);
    struct stat before {};
    ASSERT_EQ(::stat(Name("ch1").constData(), &before), 0);

    TExportChannels channels;
    channels[1] = {true, Name("ch1"), DefaultMsgA, DefaultMsgB};
    ExportChannels(channels, "21.5");

    EXPECT_EQ(ReadWholeFile(Path("ch1")), Line("21.5"));
    EXPECT_EQ(ReadWholeFile(Path("www/temp.txt")), Line("21.5"));
    struct stat after {};
    ASSERT_EQ(::stat(Name("ch1").constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(Entries(), (QStringList{"ch1", "www"})) << "no temporary file";
    EXPECT_FALSE(ShouldRewriteLinkedFileInPlace(1));
    EXPECT_TRUE(ShouldRewriteLinkedFileInPlace(2));
}

// A file bind-mounted onto the export file's name (the program runs in a container that was given
// the file) cannot be renamed over (EBUSY): it is rewritten in place, so the file behind the mount
// gets the new line and the export does not fail at every measurement.
TEST_F(ExportChannelsTest, AFileMountedOntoTheNameIsRewrittenInPlace)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount";
    WriteWholeFile(Path("host"), "a longer old line\r\n");
    WriteWholeFile(Path("ch1"), "old\r\n");
    constexpr int CannotMount = 77;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A mount namespace of its own, made private, so that the mount shows nowhere else.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(Name("host").constData(), Name("ch1").constData(), nullptr, MS_BIND, nullptr) != 0)
            ::_exit(CannotMount);
        try {
            WriteExportFile(Name("ch1"), Line("21.5"));
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(ReadWholeFile(Path("ch1")) == Line("21.5") ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == CannotMount)
        GTEST_SKIP() << "cannot make a mount namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the export failed, 2: the mounted name does not show the new line";
    EXPECT_EQ(ReadWholeFile(Path("host")), Line("21.5"));
    EXPECT_EQ(ReadWholeFile(Path("ch1")), "old\r\n") << "the file under the mount is not the one written";
    EXPECT_EQ(Entries(), (QStringList{"ch1", "host"})) << "no temporary file";
    EXPECT_FALSE(ShouldRewriteMountedFileInPlace(EXDEV));
    EXPECT_FALSE(ShouldRewriteMountedFileInPlace(EACCES));
}

TEST_F(ExportChannelsTest, RelativeNamesLandInTheCurrentFolder)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("sub")));
    ASSERT_TRUE(QDir::setCurrent(Dir.path()));
    TExportChannels channels; // defaults: CH1.txt .. CH4.txt
    channels[1].Enabled = true;
    channels[2].Enabled = true;
    channels[2].FileName = "sub/two.txt";

    ExportChannels(channels, "5,6");

    QDir::setCurrent(previous);
    EXPECT_EQ(ReadWholeFile(Path("CH1.txt")), Line("5"));
    EXPECT_EQ(ReadWholeFile(Path("sub/two.txt")), Line("6"));
    EXPECT_EQ(Entries(), (QStringList{"CH1.txt", "sub"}));
}

TEST_F(ExportChannelsTest, PermissionsOfAnExistingFileAreKeptANewFileFollowsTheUmask)
{
    WriteWholeFile(Path("kept"), "old\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(Path("kept")).constData(), 0640), 0);
    const mode_t previousMask = ::umask(022);

    WriteExportFile(Name("kept"), "new\r\n");
    WriteExportFile(Name("fresh"), "new\r\n");

    ::umask(previousMask);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Path("kept")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(::stat(QFile::encodeName(Path("fresh")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadWholeFile(Path("kept")), "new\r\n");
}

TEST_F(ExportChannelsTest, SymbolicLinksAreWrittenWhereTheyPoint)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("real")));
    WriteWholeFile(Path("real/target"), "old\r\n");
    // link -> real/target (relative to the link's folder), chain -> link, dangling -> real/new
    ASSERT_EQ(::symlink("real/target", Name("link").constData()), 0);
    ASSERT_EQ(::symlink(Name("link").constData(), Name("chain").constData()), 0);
    ASSERT_EQ(::symlink("real/new", Name("dangling").constData()), 0);

    WriteExportFile(Name("chain"), "via chain\r\n");
    WriteExportFile(Name("dangling"), "created\r\n");

    EXPECT_EQ(ReadWholeFile(Path("real/target")), "via chain\r\n");
    EXPECT_EQ(ReadWholeFile(Path("real/new")), "created\r\n");
    EXPECT_TRUE(QFileInfo(Path("link")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("chain")).isSymLink());
    EXPECT_TRUE(QFileInfo(Path("dangling")).isSymLink());
    EXPECT_EQ(QDir(Path("real")).entryList(QDir::Files | QDir::Hidden), (QStringList{"new", "target"}));
}

TEST_F(ExportChannelsTest, ALoopOfLinksIsAnError)
{
    ASSERT_EQ(::symlink(Name("b").constData(), Name("a").constData()), 0);
    ASSERT_EQ(::symlink(Name("a").constData(), Name("b").constData()), 0);

    const auto error = ThrownInOutError([&] { WriteExportFile(Name("a"), "x\r\n"); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ELOOP);
    EXPECT_EQ(error->Message(), QStringLiteral("I/O エラー (%1)").arg(ELOOP));
    EXPECT_TRUE(QFileInfo(Path("a")).isSymLink());
}

TEST_F(ExportChannelsTest, ADeviceOrFifoIsWrittenToAndNeverReplaced)
{
    WriteExportFile("/dev/null", "x\r\n");
    struct stat info {};
    ASSERT_EQ(::stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));

    // A FIFO nobody reads: fails at once instead of waiting for a reader, and stays a FIFO.
    ASSERT_EQ(::mkfifo(Name("fifo").constData(), 0644), 0);
    const auto error = ThrownInOutError([&] { WriteExportFile(Name("fifo"), "x\r\n"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ENXIO);
    ASSERT_EQ(::stat(Name("fifo").constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(ExportInPlace, OnlyAFolderThatRefusesNewFilesLeadsToAnInPlaceRewrite)
{
    const struct {
        int createError;
        bool targetIsRegularFile;
        bool inPlace;
    } cases[] = {
        {EACCES, true, true},  {EPERM, true, true},         {EACCES, false, false}, {EPERM, false, false},
        {ENOENT, true, false}, {ENOSPC, true, false},       {EROFS, true, false},   {EDQUOT, true, false},
        {EMFILE, true, false}, {ENAMETOOLONG, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.createError << " " << c.targetIsRegularFile);
        EXPECT_EQ(ShouldRewriteInPlace(c.createError, c.targetIsRegularFile), c.inPlace);
    }
}

TEST_F(ExportChannelsTest, RewritingInPlaceReplacesTheWholeContent)
{
    WriteWholeFile(Path("f"), "a long old line\r\n");
    RewriteFileInPlace(Name("f"), "short\r\n");
    EXPECT_EQ(ReadWholeFile(Path("f")), "short\r\n");
    RewriteFileInPlace(Name("f"), "a longer line than before\r\n");
    EXPECT_EQ(ReadWholeFile(Path("f")), "a longer line than before\r\n");

    const auto error = ThrownInOutError([&] { RewriteFileInPlace(Name("absent"), "x\r\n"); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->ErrorCode(), ENOENT);
    EXPECT_FALSE(QFile::exists(Path("absent"))) << "an in-place rewrite never creates a file";
}

// A folder that takes no new file, made so for root too with the immutable attribute.
TEST_F(ExportChannelsTest, AFolderThatTakesNoNewFileStillGetsItsExistingFilesRewritten)
{
    ASSERT_TRUE(QDir(Dir.path()).mkdir(QStringLiteral("locked")));
    WriteWholeFile(Path("locked/ch1"), "old\r\n");
    TReadOnly lock;
    if (const std::string why = lock.Make(Path("locked")); !why.empty())
        GTEST_SKIP() << "cannot make a folder read-only here: " << why;

    TExportChannels channels = AllEnabled();
    channels[1].FileName = Name("locked/ch1");
    channels[2].FileName = Name("locked/ch2"); // does not exist: cannot be created there
    WriteWholeFile(Path("ch3"), "old\r\n");

    const auto error = ThrownInOutError([&] { ExportChannels(channels, "7,8,9"); });

    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->Message(), AccessDenied + "\nCH2 のファイル: " + Path("locked/ch2"));
    EXPECT_EQ(error->ErrorCode(), EPERM);
    EXPECT_EQ(ReadWholeFile(Path("locked/ch1")), Line("7"));
    EXPECT_FALSE(QFile::exists(Path("locked/ch2")));
    EXPECT_EQ(ReadWholeFile(Path("ch3")), "old\r\n");
}

// Another program polls an export file while it is rewritten over and over: every read finds
// one complete line, never an empty file or part of a line.
TEST_F(ExportChannelsTest, AReaderNeverSeesAnEmptyOrPartialFile)
{
    constexpr int Rewrites = 2000;
    TExportChannels channels;
    channels[1] = {true, Name("polled"), DefaultMsgA, DefaultMsgB};
    ExportChannels(channels, "0");

    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::atomic<long> reads{0};
    QByteArray badContent; // set by the reader before it raises failed
    std::thread reader([&] {
        const QByteArray name = Name("polled");
        char buffer[4096];
        while (!done.load()) {
            const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) {
                badContent = "<open failed: errno " + QByteArray::number(errno) + ">";
                failed = true;
                return;
            }
            const ssize_t length = ::read(fd, buffer, sizeof buffer);
            ::close(fd);
            const QByteArray content(buffer, length < 0 ? 0 : length);
            const bool complete =
                content.startsWith(DefaultMsgA) && content.endsWith(DefaultMsgB + "\r\n") && content.count('\n') == 1;
            if (!complete) {
                badContent = content.isEmpty() ? QByteArray("<empty>") : content;
                failed = true;
                return;
            }
            ++reads;
        }
    });
    for (int i = 1; i <= Rewrites && !failed.load(); ++i)
        ExportChannels(channels, QByteArray::number(i * 0.1, 'f', 1));
    done = true;
    reader.join();

    EXPECT_FALSE(failed.load()) << "a reader saw: " << badContent.toStdString();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(ReadWholeFile(Path("polled")), Line(QByteArray::number(Rewrites * 0.1, 'f', 1)));
}
