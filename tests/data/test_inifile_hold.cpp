// TIniFile's held text: many reads sharing one reading of the file, which still see every change
// of the file at once; and ReadValue, the text of a key as a read gives it.
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

constexpr char Section[] = "Vorn meter";

// The read calls (read, pread, readv) this process has made so far, from /proc/self/io; nullopt
// where the system does not count them.
std::optional<qint64> ReadCalls()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Read whole before the count is taken: this read is counted too, but before "syscr" is.
    const QByteArray text = io.readAll();
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith("syscr: "))
            return line.mid(7).toLongLong();
    return std::nullopt;
}

} // namespace

TEST(IniFileHold, ReadsWithinAHoldSeeEveryChangeOfTheFileAtOnce)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    const struct {
        const char* Change;
        std::function<void(TIniFile& held)> Make;
        int Expected; // Interval read after the change
    } cases[] = {
        {"written by the holder", [](TIniFile& held) { held.WriteInteger(Section, "Interval", 7); }, 7},
        {"written by another writer (vornmeter-ports)",
         [&](TIniFile&) { TIniFile(path).WriteInteger(Section, "Interval", 8); }, 8},
        {"removed", [&](TIniFile&) { ASSERT_TRUE(QFile::remove(path)); }, 10},
        {"created anew", [&](TIniFile&) { WriteWholeFile(path, "[Vorn meter]\r\nInterval=9\r\n"); }, 9},
        {"rewritten in place, another size",
         [&](TIniFile&) { WriteWholeFile(path, "[Vorn meter]\r\nInterval=12\r\n"); }, 12},
        {"replaced by a file of the same size (another inode)",
         [&](TIniFile&) {
             WriteWholeFile(path + ".new", "[Vorn meter]\r\nInterval=34\r\n");
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".new", path));
         },
         34},
    };
    WriteWholeFile(path, "[Vorn meter]\r\nInterval=5\r\n");
    TIniFile ini(path);
    ini.HoldText();
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Change);
        ASSERT_NO_FATAL_FAILURE(c.Make(ini));
        EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), c.Expected);
        EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), c.Expected); // and from the held text
    }
    ini.ReleaseText();
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), 34);
}

TEST(IniFileHold, ManyReadsWithinAHoldReadTheFileOnceAndEachReadOutsideOneReadsIt)
{
    if (!ReadCalls())
        GTEST_SKIP() << "/proc/self/io counts no read calls here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    WriteWholeFile(path, "[Vorn meter]\r\nInterval=5\r\nCOM=COM2\r\n[MQTT]\r\nPort=1883\r\n");
    TIniFile ini(path);
    // The read calls made by work, less those of counting them (taken with no work).
    const auto callsOf = [](const std::function<void()>& work) {
        const qint64 before = *ReadCalls();
        work();
        return *ReadCalls() - before;
    };
    const qint64 counting = callsOf([] {});
    // The file read once: what one read of a key costs outside a hold.
    const auto readOnce = [&] { EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), 5); };
    const qint64 once = callsOf(readOnce) - counting;
    ASSERT_GE(once, 1);
    constexpr int Reads = 50;
    const auto manyReads = [&] {
        for (int i = 0; i < Reads; ++i) {
            switch (i % 3) {
            case 0:
                EXPECT_EQ(ini.ReadInteger(Section, "Interval", 10), 5);
                break;
            case 1:
                EXPECT_EQ(ini.ReadString(Section, "COM", "COM1"), "COM2");
                break;
            default:
                EXPECT_EQ(ini.ReadInteger("MQTT", "Port", 0), 1883);
            }
        }
    };
    EXPECT_EQ(callsOf(manyReads) - counting, Reads * once);
    ini.HoldText();
    EXPECT_EQ(callsOf(manyReads) - counting, once);
    ini.ReleaseText();
    EXPECT_EQ(callsOf(manyReads) - counting, Reads * once);
}

TEST(IniFileHold, ReadValueIsTheStringAReadGivesOrNothingForAMissingKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadValue(Section, "Interval"), std::nullopt); // no file
    WriteWholeFile(path, "[Vorn meter]\r\nInterval = abc \r\nCOM=\r\nCH1MsgA=\" x \"\r\n");
    EXPECT_EQ(ini.ReadValue(Section, "Interval"), QByteArray("abc"));
    EXPECT_EQ(ini.ReadValue(Section, "COM"), QByteArray(""));
    EXPECT_EQ(ini.ReadValue(Section, "CH1MsgA"), QByteArray(" x "));
    EXPECT_EQ(ini.ReadValue(Section, "Run"), std::nullopt);
    EXPECT_EQ(ini.ReadValue("MQTT", "Interval"), std::nullopt);
}
