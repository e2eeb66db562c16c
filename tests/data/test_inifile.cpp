// TIniFile on real files: settings files as Windows tools leave them (fixtures/ini), writes that
// change one line and keep every other byte, values that round-trip, and values refused.
#include "data/BoundedRead.h"
#include "data/Errors.h"
#include "data/IniEncoding.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

constexpr char Section[] = "Vorn meter";

QString FixturePath(const QString& name)
{
    return QStringLiteral(VORN_TEST_SOURCE_DIR "/data/fixtures/ini/") + name;
}

// A temporary folder holding a copy of one fixture as "settings.ini".
class TIniCopy {
public:
    explicit TIniCopy(const QString& fixture = QString())
    {
        if (!fixture.isEmpty()) {
            FOriginal = ReadWholeFile(FixturePath(fixture));
            WriteWholeFile(Path(), FOriginal);
        }
    }
    QString Path() const { return FDir.filePath(QStringLiteral("settings.ini")); }
    QString Dir() const { return FDir.path(); }
    const QByteArray& Original() const { return FOriginal; }
    QByteArray Current() const { return ReadWholeFile(Path()); }

private:
    QTemporaryDir FDir;
    QByteArray FOriginal;
};

// original with the first occurrence of from replaced by to (which must be there).
QByteArray Edited(const QByteArray& original, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = original.indexOf(from);
    EXPECT_GE(at, 0) << "fixture lacks: " << from.constData();
    QByteArray edited = original;
    return at < 0 ? edited : edited.replace(at, from.size(), to);
}

using TValue = std::variant<int, bool, QByteArray>;

struct TReadCase {
    const char* Key;
    TValue Default;
    TValue Expected;
};

TValue Read(const TIniFile& ini, const QByteArray& section, const QByteArray& key, const TValue& def)
{
    if (const int* i = std::get_if<int>(&def))
        return ini.ReadInteger(section, key, *i);
    if (const bool* b = std::get_if<bool>(&def))
        return ini.ReadBool(section, key, *b);
    return ini.ReadString(section, key, std::get<QByteArray>(def));
}

std::string Show(const TValue& v)
{
    if (const int* i = std::get_if<int>(&v))
        return std::to_string(*i);
    if (const bool* b = std::get_if<bool>(&v))
        return *b ? "true" : "false";
    // Built step by step: GCC 12 at -O2 warns falsely (-Wrestrict) on "..." + std::string.
    std::string text(1, '"');
    text += std::get<QByteArray>(v).toStdString();
    text += '"';
    return text;
}

void ExpectReads(const QString& path, const QByteArray& section, std::initializer_list<TReadCase> cases)
{
    const TIniFile ini(path);
    for (const TReadCase& c : cases) {
        const TValue got = Read(ini, section, c.Key, c.Default);
        EXPECT_EQ(got, c.Expected) << "key " << c.Key << ": got " << Show(got) << ", expected " << Show(c.Expected);
    }
}

} // namespace

// ---- Reading files as the Windows profile service reads them ----

TEST(IniFileRead, FileEditedByWindowsTools)
{
    using B = QByteArray;
    ExpectReads(FixturePath("windows_tool.ini"), Section,
                {
                    {"Interval", 10, 5},           // blanks around "=", section in capitals
                    {"INTERVAL", 10, 5},           // key in any case
                    {"COM", B("COM1"), B("COM3")}, // quotes and blanks around them dropped
                    {"Run", false, true},
                    {"OptinView", true, false}, // indented, blanks around "="
                    {"VornVer", 1, 2},
                    {"SW", false, true},  // any integer other than 0 is true
                    {"IO", false, false}, // a word reads as the default
                    {"IO", true, true},
                    {"Auto", false, false}, // only in a second section of the name
                    {"Temp1", 20, 25},      // single quotes; the first of two lines counts
                    {"Temp2", 10, 15},      // "$0F"
                    {"Temp1sw", 0, 1},      // "0x1"
                    {"Temp2sw", 1, 1},      // missing
                    {"CH1", false, true},   // "-1"
                    {"CH1FileName", B("CH1.txt"), B(" C:\\temp\\ch1.txt ")},
                    {"CH1MsgA", B("x"), B("\"quoted\"")},
                    {"CH1MsgB", B("x"), B("℃")},
                    {"CH2MsgA", B("x"), B("\"")}, // a lone quote is no pair
                    {"CH2MsgB", B("℃"), B("")},   // present but empty: empty, not the default
                    {"CH3FileName", B("x"), B("a\"b")},
                    {"CH4FileName", B("x"), B("\"abc'")},
                    {"CH4MsgA", B("現在の気温"), B("現在の気温")},
                    {"; thresholds", B("none"), B("none")}, // comments are not keys
                    {"Unknown key line without equals sign", B("none"), B("none")},
                });
    ExpectReads(FixturePath("windows_tool.ini"), "Other", {{"Interval", 10, 99}});
    ExpectReads(FixturePath("windows_tool.ini"), "ports", {{"COM3", QByteArray(), QByteArray("/dev/ttyUSB0")}});
}

TEST(IniFileRead, IntegerAndBooleanForms)
{
    ExpectReads(FixturePath("numbers.ini"), Section,
                {
                    {"Dec", -7, 42},
                    {"Neg", -7, -42},
                    {"Plus", -7, 42},
                    {"Lead", -7, 42},
                    {"Zeros", -7, 7},
                    {"Max", -7, 2147483647},
                    {"Min", -7, -2147483647 - 1},
                    {"Over", -7, -7},
                    {"Under", -7, -7},
                    {"Huge", -7, -7},
                    {"HexDollar", -7, 2147483647},
                    {"HexLower", -7, 31},
                    {"HexUpper", -7, 31},
                    {"HexNeg", -7, -16},
                    {"HexOver", -7, -7},
                    {"HexAllOnes", -7, -7},
                    {"Word", -7, -7},
                    {"Mixed", -7, -7},
                    {"Fraction", -7, -7},
                    {"Empty", -7, -7},
                    {"OnlyPrefix", -7, -7},
                    {"SpacedSign", -7, -7},
                    {"Quoted", -7, 12},
                    {"QuotedLead", -7, 12},
                    {"QuotedTrail", -7, -7},
                    {"BoolTwo", false, true},
                    {"BoolMinus", false, true},
                    {"BoolZero", true, false},
                    {"BoolWord", false, false},
                    {"BoolWord", true, true},
                    {"Missing", true, true},
                });
}

TEST(IniFileRead, LfLineEndsByteOrderMarkAndLongValues)
{
    ExpectReads(FixturePath("lf_only.ini"), Section,
                {{"Interval", 10, 15}, {"COM", QByteArray("COM1"), QByteArray("COM2")}, {"Temp1", 20, 35}});
    ExpectReads(FixturePath("utf8_bom.ini"), Section,
                {{"CH1MsgA", QByteArray("現在の気温"), QByteArray("外の気温")}, {"Interval", 10, 3}});

    QByteArray pattern;
    for (int i = 0; i < 3000; ++i)
        pattern.append(static_cast<char>('a' + i % 26));
    ExpectReads(FixturePath("long_values.ini"), Section,
                {
                    {"Long", QByteArray(), pattern.first(2047)},
                    {"Exact", QByteArray(), pattern.first(2047)},
                    {"QuotedLong", QByteArray(), pattern.first(2047)},
                    {"After", QByteArray(), QByteArray("still read")},
                });
}

TEST(IniFileRead, MissingOrUnusableFileGivesDefaults)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("folder.ini"));
    WriteWholeFile(dir.filePath(QStringLiteral("empty.ini")), QByteArray());
    WriteWholeFile(dir.filePath(QStringLiteral("garbage.ini")), QByteArray("\0\xff\xfe[\n=\n]]]\r\r\r", 12));
    for (const char* name : {"missing.ini", "folder.ini", "empty.ini", "garbage.ini", "no/such/folder.ini"}) {
        SCOPED_TRACE(name);
        ExpectReads(dir.filePath(QString::fromUtf8(name)), Section,
                    {{"Interval", 10, 10}, {"Run", true, true}, {"COM", QByteArray("COM1"), QByteArray("COM1")}});
    }
}

// ---- Writing ----

TEST(IniFileWrite, ReplacesTheValueInItsOwnLineAndKeepsEveryOtherByte)
{
    struct TCase {
        const char* What;
        std::function<void(TIniFile&)> Write;
        QByteArray From;
        QByteArray To;
    };
    const TCase cases[] = {
        {"integer over a value with blanks around it", [](TIniFile& ini) { ini.WriteInteger(Section, "Interval", 10); },
         "interval = 5 \r\n", "interval = 10\r\n"},
        {"string over a quoted value", [](TIniFile& ini) { ini.WriteString(Section, "com", "COM4"); },
         "COM=  \"COM3\"  \r\n", "COM=  COM4\r\n"},
        {"Boolean false", [](TIniFile& ini) { ini.WriteBool(Section, "Run", false); }, "Run=1\r\n", "Run=0\r\n"},
        {"Boolean true over a word", [](TIniFile& ini) { ini.WriteBool(Section, "IO", true); }, "IO=yes\r\n",
         "IO=1\r\n"},
        {"the first of two lines", [](TIniFile& ini) { ini.WriteInteger(Section, "Temp1", -3); },
         "Temp1='25'\r\nTemp1=30\r\n", "Temp1=-3\r\nTemp1=30\r\n"},
        {"empty string", [](TIniFile& ini) { ini.WriteString(Section, "CH1MsgB", ""); }, "CH1MsgB=℃\r\n",
         "CH1MsgB=\r\n"},
        {"new key after the section's last non-blank line", [](TIniFile& ini) { ini.WriteBool(Section, "Auto", true); },
         "Unknown key line without equals sign\r\n\r\n[Ports]",
         "Unknown key line without equals sign\r\nAuto=1\r\n\r\n[Ports]"},
        {"key in another section", [](TIniFile& ini) { ini.WriteString("Ports", "COM1", "/dev/ttyS4"); },
         "COM3=/dev/ttyUSB0\r\n", "COM3=/dev/ttyUSB0\r\nCOM1=/dev/ttyS4\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TIniCopy copy(QStringLiteral("windows_tool.ini"));
        TIniFile ini(copy.Path());
        c.Write(ini);
        EXPECT_EQ(copy.Current(), Edited(copy.Original(), c.From, c.To));
    }
}

TEST(IniFileWrite, FirstWriteCreatesFileAndSectionAndKeysKeepTheOrderOfTheirFirstWrite)
{
    TIniCopy copy;
    TIniFile ini(copy.Path());
    EXPECT_FALSE(QFileInfo::exists(copy.Path())) << "creating the object touches nothing";
    ini.WriteInteger(Section, "Interval", 10);
    EXPECT_EQ(copy.Current(), "[Vorn meter]\r\nInterval=10\r\n");
    ini.WriteInteger(Section, "VornVer", 1);
    ini.WriteString(Section, "COM", "COM2");
    ini.WriteInteger(Section, "interval", 7);
    ini.UpdateFile();
    EXPECT_EQ(copy.Current(), "[Vorn meter]\r\nInterval=7\r\nVornVer=1\r\nCOM=COM2\r\n");
}

TEST(IniFileWrite, LfFileKeepsItsLinesAndNewLinesGetCrLf)
{
    TIniCopy copy(QStringLiteral("lf_only.ini"));
    TIniFile ini(copy.Path());
    ini.WriteInteger(Section, "Interval", 20);
    ini.WriteInteger(Section, "Temp2", 5); // after a last line without line end
    EXPECT_EQ(copy.Current(), "[Vorn meter]\nInterval=20\nCOM=COM2\nTemp1=35\r\nTemp2=5\r\n");
    EXPECT_EQ(ini.ReadInteger(Section, "Temp1", 0), 35);
    EXPECT_EQ(ini.ReadInteger(Section, "Temp2", 0), 5);
}

TEST(IniFileWrite, ValuesRoundTripExactly)
{
    TIniCopy copy(QStringLiteral("windows_tool.ini"));
    TIniFile ini(copy.Path());
    const QByteArray strings[] = {
        "",
        " ",
        "  leading",
        "trailing  ",
        "\tboth\t",
        "\"",
        "'",
        "\"quoted\"",
        "'single'",
        "\"mixed'",
        "ends with quote\"",
        "'starts",
        "a \"middle\" b",
        "x=y",
        "; not a comment",
        "[not a section]",
        "C:\\temp\\ch1.txt",
        "現在の気温",
        " ℃",
        "\x01\x7f\xff",
        QByteArray(2047, 'z'),
    };
    for (const QByteArray& value : strings) {
        ini.WriteString(Section, "CH1FileName", value);
        EXPECT_EQ(ini.ReadString(Section, "CH1FileName", "default"), value) << "[" << value.constData() << "]";
    }
    for (const int value : {0, 1, -1, 999999999, 2147483647, -2147483647 - 1}) {
        ini.WriteInteger(Section, "Temp1", value);
        EXPECT_EQ(ini.ReadInteger(Section, "Temp1", 12345), value);
    }
    for (const bool value : {true, false}) {
        ini.WriteBool(Section, "SW", value);
        EXPECT_EQ(ini.ReadBool(Section, "SW", !value), value);
    }
    // The other keys are still what the fixture held.
    EXPECT_EQ(ini.ReadString(Section, "COM", ""), "COM3");
    EXPECT_EQ(ini.ReadInteger("Other", "Interval", 0), 99);
}

TEST(IniFileWrite, RefusesWhatCannotStandOnOneLineAndWritesNothing)
{
    struct TCase {
        const char* What;
        QByteArray Section;
        QByteArray Key;
        QByteArray Value;
        const char* Reason;
    };
    const TCase cases[] = {
        {"file name with a line break that would add a key", Section, "CH1FileName", "a.txt\r\nCH2=1",
         "[Vorn meter] CH1FileName: 値の 6 バイト目に改行文字 (CR) があります"},
        {"LF alone", Section, "CH1MsgA", "a\nRun=1", "[Vorn meter] CH1MsgA: 値の 2 バイト目に改行文字 (LF) があります"},
        {"NUL", Section, "CH1MsgB", QByteArray("a\0b", 3),
         "[Vorn meter] CH1MsgB: 値の 2 バイト目に NUL 文字があります"},
        {"line break in a key", Section, "CH1\nRun", "1", "キー名の 4 バイト目に改行文字 (LF) があります"},
        {"\"=\" in a key", Section, "Run=1", "x", "キー名に「=」があります"},
        {"section that would close and open another", "x]\r\n[Vorn meter", "Run", "1",
         "セクション名の 3 バイト目に改行文字 (CR) があります"},
        {"empty key", Section, "", "1", "キー名が空です"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TIniCopy copy(QStringLiteral("windows_tool.ini"));
        TIniFile ini(copy.Path());
        try {
            ini.WriteString(c.Section, c.Key, c.Value);
            ADD_FAILURE() << "no error";
        } catch (const EIniFileError& e) {
            EXPECT_EQ(e.Message(), copy.Path() + QStringLiteral(" に書き込めません\n") + QString::fromUtf8(c.Reason));
        }
        EXPECT_EQ(copy.Current(), copy.Original());
        EXPECT_FALSE(ini.ReadBool(Section, "CH2", false));
        EXPECT_EQ(QDir(copy.Dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{QStringLiteral("settings.ini")});
    }
}

TEST(IniFileWrite, KeepsThePermissionsOfTheFile)
{
    TIniCopy copy(QStringLiteral("lf_only.ini"));
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(copy.Path(), mode));
    TIniFile ini(copy.Path());
    ini.WriteInteger(Section, "Interval", 1);
    EXPECT_EQ(QFileInfo(copy.Path()).permissions() & ~QFile::Permissions(QFile::ReadUser | QFile::WriteUser), mode);
}

// ---- Symbolic links: the file they point to is written, the link stays ----

TEST(IniFileWrite, FollowsSymbolicLinks)
{
    struct TCase {
        const char* What;
        QStringList Links; // link name -> next, from the settings path to the real file
        bool RealFileExists;
    };
    const TCase cases[] = {
        {"relative link into a sub-folder", {QStringLiteral("real/settings.ini")}, true},
        {"chain of two links", {QStringLiteral("hop.ini"), QStringLiteral("real/settings.ini")}, true},
        {"dangling link: the first write creates its target", {QStringLiteral("real/settings.ini")}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("real")));
        const QString real = dir.filePath(QStringLiteral("real/settings.ini"));
        if (c.RealFileExists)
            WriteWholeFile(real, "; kept\r\n[Vorn meter]\r\nInterval=5\r\n");
        const QString settings = dir.filePath(QStringLiteral("settings.ini"));
        QString from = settings;
        for (const QString& to : c.Links) {
            ASSERT_EQ(::symlink(to.toUtf8().constData(), from.toUtf8().constData()), 0);
            from = dir.filePath(to);
        }

        TIniFile ini(settings);
        ini.WriteInteger(Section, "Interval", 9);
        EXPECT_TRUE(QFileInfo(settings).isSymLink());
        EXPECT_EQ(ReadWholeFile(real), c.RealFileExists ? QByteArray("; kept\r\n[Vorn meter]\r\nInterval=9\r\n")
                                                        : QByteArray("[Vorn meter]\r\nInterval=9\r\n"));
        EXPECT_EQ(ini.ReadInteger(Section, "Interval", 0), 9);
    }
}

TEST(IniFileWrite, LinkLoopIsAnError)
{
    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    ASSERT_EQ(::symlink("other.ini", settings.toUtf8().constData()), 0);
    ASSERT_EQ(::symlink("settings.ini", dir.filePath(QStringLiteral("other.ini")).toUtf8().constData()), 0);
    TIniFile ini(settings);
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), 10);
    try {
        ini.WriteInteger(Section, "Interval", 1);
        ADD_FAILURE() << "no error";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(e.Message(), settings + QStringLiteral(" に書き込めません"));
    }
    EXPECT_TRUE(QFileInfo(settings).isSymLink());
}

// ---- Files in UTF-16, as Windows Notepad saves "Unicode" ----

TEST(IniFileEncoding, Utf16FilesAreReadAndWrittenInUtf16)
{
    const QByteArray expectedText = "[Vorn meter]\r\nInterval=7\r\nCOM=COM2\r\nCH1MsgA=外の気温\r\nCH1MsgB=℃\r\n"
                                    "CH2MsgA=室温\r\n[Ports]\r\nCOM2=/dev/ttyUSB0\r\n";
    for (const auto encoding : {IniEncoding::TEncoding::Utf16LE, IniEncoding::TEncoding::Utf16BE}) {
        SCOPED_TRACE(encoding == IniEncoding::TEncoding::Utf16LE ? "little-endian" : "big-endian");
        TIniCopy copy;
        const QByteArray fixture = ReadWholeFile(FixturePath("utf16le_notepad.ini"));
        const std::optional<QByteArray> file =
            IniEncoding::Encode(encoding, IniEncoding::Decode(fixture).Text); // the same text in this byte order
        ASSERT_TRUE(file.has_value());
        WriteWholeFile(copy.Path(), *file);

        ExpectReads(copy.Path(), Section,
                    {{"Interval", 10, 3},
                     {"COM", QByteArray("COM1"), QByteArray("COM2")},
                     {"CH1MsgA", QByteArray("現在の気温"), QByteArray("外の気温")}});
        ExpectReads(copy.Path(), "Ports", {{"COM2", QByteArray(), QByteArray("/dev/ttyUSB0")}});

        TIniFile ini(copy.Path());
        ini.WriteInteger(Section, "Interval", 7);
        ini.WriteString(Section, "CH2MsgA", "室温");
        EXPECT_EQ(copy.Current(), IniEncoding::Encode(encoding, expectedText).value())
            << "still UTF-16, nothing else changed";
        EXPECT_EQ(ini.ReadString(Section, "CH2MsgA", QByteArray()), QByteArray("室温"));
    }
}

// A file saved as UTF-8 with a byte order mark and converted to UTF-16 by a common tool starts with
// two marks (FF FE FF FE): the second is text in front of the section header, and stays.
TEST(IniFileEncoding, AUtf16FileWithTwoMarksWritesAsItReads)
{
    const QByteArray text = "\xEF\xBB\xBF[Vorn meter]\r\nInterval=3\r\n";
    TIniCopy copy;
    WriteWholeFile(copy.Path(), IniEncoding::Encode(IniEncoding::TEncoding::Utf16LE, text).value());
    ASSERT_TRUE(copy.Current().startsWith("\xFF\xFE\xFF\xFE"));
    ExpectReads(copy.Path(), Section, {{"Interval", 10, 3}});

    TIniFile(copy.Path()).WriteInteger(Section, "Interval", 7);
    EXPECT_EQ(
        copy.Current(),
        IniEncoding::Encode(IniEncoding::TEncoding::Utf16LE, "\xEF\xBB\xBF[Vorn meter]\r\nInterval=7\r\n").value());
}

TEST(IniFileEncoding, AUtf16FileThatWouldNotComeBackUnchangedIsNeverWritten)
{
    const QByteArray good = ReadWholeFile(FixturePath("utf16le_notepad.ini"));
    struct TCase {
        const char* What;
        QByteArray File;
    };
    const TCase cases[] = {
        {"an unpaired surrogate", good + QByteArray("\x00\xD8", 2)},
        {"an odd number of bytes", good + QByteArray("\x41", 1)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TIniCopy copy;
        WriteWholeFile(copy.Path(), c.File);
        EXPECT_FALSE(IniEncoding::Decode(c.File).Exact);
        ExpectReads(copy.Path(), Section, {{"Interval", 10, 3}});
        TIniFile ini(copy.Path());
        try {
            ini.WriteInteger(Section, "Interval", 7);
            ADD_FAILURE() << "written";
        } catch (const EIniFileError& e) {
            EXPECT_TRUE(e.Message().startsWith(copy.Path() + QStringLiteral(" に書き込めません\n")))
                << e.Message().toStdString();
        }
        EXPECT_EQ(copy.Current(), c.File);
    }

    // A value that is no UTF-8 cannot go into a UTF-16 file unchanged.
    TIniCopy copy;
    WriteWholeFile(copy.Path(), good);
    TIniFile ini(copy.Path());
    EXPECT_THROW(ini.WriteString(Section, "CH1MsgA", "\xff\xfe"), EIniFileError);
    EXPECT_EQ(copy.Current(), good);
    // A byte file takes such a value as it is.
    TIniCopy bytes(QStringLiteral("lf_only.ini"));
    TIniFile(bytes.Path()).WriteString(Section, "CH1MsgA", "\xff\xfe");
    EXPECT_EQ(TIniFile(bytes.Path()).ReadString(Section, "CH1MsgA", QByteArray()), QByteArray("\xff\xfe"));
}

// ---- Two writers at once ----

// The program and vornmeter-ports (or two programs) writing at the same moment: every update
// survives, because each read-modify-write holds the folder's lock.
TEST(IniFileWrite, ConcurrentWritersLoseNoUpdate)
{
    constexpr int Writers = 4;
    constexpr int KeysEach = 15;
    TIniCopy copy(QStringLiteral("lf_only.ini"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int w = 0; w < Writers; ++w) {
        threads.emplace_back([&, w] {
            TIniFile ini(copy.Path()); // each writer its own object, as separate programs have
            for (int k = 0; k < KeysEach; ++k) {
                try {
                    ini.WriteInteger(Section, QByteArray("W") + QByteArray::number(w) + "K" + QByteArray::number(k), k);
                } catch (const EIniFileError&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    const TIniFile ini(copy.Path());
    int lost = 0;
    for (int w = 0; w < Writers; ++w) {
        for (int k = 0; k < KeysEach; ++k)
            lost += ini.ReadInteger(Section, QByteArray("W") + QByteArray::number(w) + "K" + QByteArray::number(k), -1)
                    != k;
    }
    EXPECT_EQ(lost, 0) << "updates lost between read and rename";
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 0), 15) << "the key that was there before";
}

// A writer that never lets go of the lock (a hung program) costs a bounded wait and a clear
// error, never a hung window.
TEST(IniFileWrite, ALockHeldForTooLongFailsTheWriteWithTheReason)
{
    TIniCopy copy(QStringLiteral("lf_only.ini"));
    const int folder = ::open(QFile::encodeName(copy.Dir()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_EQ(::flock(folder, LOCK_EX), 0);
    TIniFile ini(copy.Path());
    try {
        ini.WriteInteger(Section, "Interval", 1);
        ADD_FAILURE() << "written while another writer held the lock";
    } catch (const EIniFileError& e) {
        EXPECT_EQ(e.Message(),
                  copy.Path() + QStringLiteral(" に書き込めません\n他のプログラムが設定ファイルを書き込み中です"));
    }
    EXPECT_EQ(copy.Current(), copy.Original());
    ::close(folder);
    ini.WriteInteger(Section, "Interval", 1);
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 0), 1);
}

// ---- Root writing a user's file ----

TEST(IniFileWrite, RootKeepsTheOwnerAndGroupOfAUsersFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file to another user";
    TIniCopy copy(QStringLiteral("lf_only.ini"));
    constexpr uid_t User = 4321;
    constexpr gid_t Group = 8765;
    const QByteArray path = QFile::encodeName(copy.Path());
    ASSERT_EQ(::chown(path.constData(), User, Group), 0);
    ASSERT_EQ(::chmod(path.constData(), 0640), 0);

    TIniFile ini(copy.Path());
    ini.WriteString("Ports", "COM1", "/dev/ttyUSB0");

    struct stat info {};
    ASSERT_EQ(::stat(path.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, User);
    EXPECT_EQ(info.st_gid, Group);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ini.ReadString("Ports", "COM1", QByteArray()), QByteArray("/dev/ttyUSB0"));

    // A file that root creates in the user's folder is the user's too.
    ASSERT_EQ(::chown(QFile::encodeName(copy.Dir()).constData(), User, Group), 0);
    const QString created = QDir(copy.Dir()).filePath(QStringLiteral("new.ini"));
    TIniFile(created).WriteInteger(Section, "Interval", 3);
    ASSERT_EQ(::stat(QFile::encodeName(created).constData(), &info), 0);
    EXPECT_EQ(info.st_uid, User);
    EXPECT_EQ(info.st_gid, Group);
}

// ---- Reading takes what the file holds, not the size cap ----

namespace {

// A device that serves some bytes and remembers the largest read it was asked for.
class TRecordingDevice : public QIODevice {
public:
    explicit TRecordingDevice(QByteArray content) : FContent(std::move(content)) { open(QIODevice::ReadOnly); }
    qint64 LargestRequest = 0;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        LargestRequest = std::max(LargestRequest, maxSize);
        const qint64 n = std::min<qint64>(maxSize, FContent.size() - FPos);
        std::memcpy(data, FContent.constData() + FPos, static_cast<size_t>(n));
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FContent;
    qint64 FPos = 0;
};

} // namespace

TEST(IniFileRead, ReadsWhatTheFileHoldsWithoutReservingTheCap)
{
    TRecordingDevice small(QByteArray("[Vorn meter]\r\nInterval=5\r\n"));
    EXPECT_EQ(ReadAtMost(small, TIniFile::MaxFileSize), QByteArray("[Vorn meter]\r\nInterval=5\r\n"));
    EXPECT_LE(small.LargestRequest, ReadPieceSize) << "asked for the whole cap at once";

    const QByteArray big(3 * ReadPieceSize + 5, 'x');
    TRecordingDevice exact(big);
    EXPECT_EQ(ReadAtMost(exact, big.size()), big);
    TRecordingDevice over(big);
    EXPECT_EQ(ReadAtMost(over, big.size() - 1), std::nullopt) << "one byte over the cap";
}
