// Settings writes that the system refuses: the exact error text, the file left as it was, and
// later writes tried again.
//
// The tests run as root in CI, and root ignores permission bits. Two ways make a write fail for
// root too:
// - permission bits with root's override switched off: the capabilities CAP_DAC_OVERRIDE and
//   CAP_DAC_READ_SEARCH are taken out of this thread's effective set for the test (capset; they
//   stay permitted and come back at its end), so the bits apply to root as to any user;
// - the immutable attribute (chattr +i, the FS_IOC_SETFLAGS ioctl), which stops root as well; it
//   needs CAP_LINUX_IMMUTABLE and a file system that has the attribute (ext4, xfs, btrfs; not
//   tmpfs): those rows skip, with the reason, where it cannot be set.
// A missing folder, a folder in the settings file's place and a file too large to read fail for
// everyone and never skip. A full disk is a small file system of its own, mounted and filled
// (support/FullFileSystem.h; root only).
#include "data/Errors.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/FullFileSystem.h"
#include "support/Printers.h"
#include "support/ReadOnlyFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr char Section[] = "Vorn meter";
const QByteArray Original = "; settings\r\n[Vorn meter]\r\nInterval=5\r\n";

// Makes path immutable until Undo() or destruction. Make() returns empty on success, else why not.
class TImmutable {
public:
    std::string Make(const QString& path)
    {
        const std::string why = SetImmutable(path, true);
        if (why.empty())
            FPath = path;
        return why;
    }
    void Undo()
    {
        if (!FPath.isEmpty())
            SetImmutable(FPath, false);
        FPath.clear();
    }
    ~TImmutable() { Undo(); }

private:
    QString FPath;
};

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of this thread's effective capabilities, so
// that permission bits hold for root too; puts them back at destruction. Empty result on success.
class TNoPermissionOverride {
public:
    std::string Make()
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (::syscall(SYS_capget, &header, FSaved) != 0)
            return "cannot read the capabilities";
        __user_cap_data_struct reduced[2] = {FSaved[0], FSaved[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header, reduced) != 0)
            return "cannot lower the capabilities";
        FActive = true;
        return {};
    }
    ~TNoPermissionOverride()
    {
        if (FActive) {
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            ::syscall(SYS_capset, &header, FSaved);
        }
    }

private:
    __user_cap_data_struct FSaved[2] = {};
    bool FActive = false;
};

// Everything a blocker may use; destroyed before the temporary folder, so that it can be removed.
struct TLocks {
    TImmutable Immutable;
    TNoPermissionOverride NoOverride;
    TFullFileSystem FullDisk;
};

constexpr QFile::Permissions WriteBits = QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther;

std::string MakeReadOnly(const QString& path, TLocks& locks)
{
    QFile::setPermissions(path, QFile::permissions(path) & ~WriteBits);
    return locks.NoOverride.Make();
}

void MakeWritable(const QString& path)
{
    QFile::setPermissions(path, QFile::permissions(path) | QFile::WriteOwner);
}

// One way to make the settings file unwritable. Block prepares the folder (the settings file is
// settings.ini inside it) and returns a reason to skip, or empty; Unblock makes writes possible.
struct TBlocker {
    const char* Name;
    bool FileExists; // whether Original stands in the settings file while blocked
    std::function<std::string(const QString& dir, TLocks& locks)> Block;
    std::function<void(const QString& dir, TLocks& locks)> Unblock;
    QString SubFolder; // the settings file's folder inside the temporary folder, if not itself
    QString Reason;    // the error's second line, if any
};

void PrintTo(const TBlocker& blocker, std::ostream* out)
{
    *out << blocker.Name;
}

void WriteOriginal(const QString& path)
{
    WriteWholeFile(path, Original);
}

QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

QString SettingsIn(const QString& dir)
{
    return dir + QStringLiteral("/settings.ini");
}

const TBlocker Blockers[] = {
    {"MissingFolder", false, [](const QString&, TLocks&) { return std::string(); },
     [](const QString& dir, TLocks&) { QDir().mkpath(dir); }, QStringLiteral("missing"), QString()},
    {"FolderInPlaceOfTheFile", false,
     [](const QString& dir, TLocks&) {
         QDir(dir).mkdir(QStringLiteral("settings.ini"));
         return std::string();
     },
     [](const QString& dir, TLocks&) { QDir(dir).rmdir(QStringLiteral("settings.ini")); }, QString(), QString()},
    // A read-only file in a writable folder: the rename of a new file over it would succeed, but
    // a read-only settings file is not written.
    {"ReadOnlyFile", true,
     [](const QString& dir, TLocks& locks) {
         WriteOriginal(SettingsIn(dir));
         return MakeReadOnly(SettingsIn(dir), locks);
     },
     [](const QString& dir, TLocks&) { MakeWritable(SettingsIn(dir)); }, QString(), QString()},
    // The same file for root, with root's override of permission bits in force: a file without
    // write bits is still refused and keeps its mode, as Windows refuses it to administrators.
    {"ReadOnlyFileForRoot", true,
     [](const QString& dir, TLocks&) {
         WriteOriginal(SettingsIn(dir));
         QFile::setPermissions(SettingsIn(dir), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
         return std::string();
     },
     [](const QString& dir, TLocks&) { MakeWritable(SettingsIn(dir)); }, QString(), QString()},
    // A writable file in a read-only folder: the file could be rewritten in place, but the
    // temporary file cannot be made. No fall-back to writing in place, which a crash could tear.
    {"ReadOnlyFolder", true,
     [](const QString& dir, TLocks& locks) {
         WriteOriginal(SettingsIn(dir));
         return MakeReadOnly(dir, locks);
     },
     [](const QString& dir, TLocks&) { MakeWritable(dir); }, QStringLiteral("locked"), QString()},
    {"ImmutableFile", true,
     [](const QString& dir, TLocks& locks) {
         WriteOriginal(SettingsIn(dir));
         return locks.Immutable.Make(SettingsIn(dir));
     },
     [](const QString&, TLocks& locks) { locks.Immutable.Undo(); }, QString(), QString()},
    {"ImmutableFolder", true,
     [](const QString& dir, TLocks& locks) {
         WriteOriginal(SettingsIn(dir));
         return locks.Immutable.Make(dir);
     },
     [](const QString&, TLocks& locks) { locks.Immutable.Undo(); }, QStringLiteral("locked"), QString()},
    // A file the program cannot read whole is never replaced by one that holds only the new key.
    {"FileTooLargeToRead", true,
     [](const QString& dir, TLocks&) {
         WriteOriginal(SettingsIn(dir));
         QFile::resize(SettingsIn(dir), TIniFile::MaxFileSize + 1); // sparse
         return std::string();
     },
     [](const QString& dir, TLocks&) { QFile::resize(SettingsIn(dir), Original.size()); }, QString(), QString()},
    // A full disk: the new file cannot be written whole. It must never take the old one's place.
    {"FullDisk", true,
     [](const QString& dir, TLocks& locks) {
         if (std::string why = locks.FullDisk.Mount(dir); !why.empty())
             return why;
         WriteOriginal(SettingsIn(dir));
         return locks.FullDisk.FillUp();
     },
     [](const QString&, TLocks& locks) { locks.FullDisk.Free(); }, QStringLiteral("full"),
     QStringLiteral("ディスクがいっぱいです")},
};

} // namespace

class IniFileFailure : public ::testing::TestWithParam<TBlocker> {};

TEST_P(IniFileFailure, ErrorTextFileUnchangedAndLaterWritesTriedAgain)
{
    const TBlocker& blocker = GetParam();
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString dir = blocker.SubFolder.isEmpty() ? temporary.path() : temporary.filePath(blocker.SubFolder);
    if (blocker.SubFolder != QStringLiteral("missing"))
        QDir().mkpath(dir);
    const QString path = SettingsIn(dir);
    TLocks locks;

    if (const std::string skip = blocker.Block(dir, locks); !skip.empty())
        GTEST_SKIP() << skip;
    const QByteArray before = blocker.FileExists ? ReadWholeFile(path) : QByteArray();
    const QStringList entriesBefore = Entries(temporary.path());
    const QStringList folderBefore = Entries(dir);

    TIniFile ini(path);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        try {
            ini.WriteInteger(Section, "Interval", 10);
            ADD_FAILURE() << "the write did not fail";
        } catch (const EIniFileError& e) {
            const QString expected = path + QStringLiteral(" に書き込めません");
            EXPECT_EQ(e.Message(), blocker.Reason.isEmpty() ? expected : expected + QLatin1Char('\n') + blocker.Reason);
        }
        if (blocker.FileExists) {
            EXPECT_EQ(ReadWholeFile(path), before);
        }
        EXPECT_EQ(Entries(temporary.path()), entriesBefore);
        EXPECT_EQ(Entries(dir), folderBefore) << "no temporary file left beside the settings file";
        if (blocker.FileExists && before.size() <= TIniFile::MaxFileSize) {
            EXPECT_EQ(ini.ReadInteger(Section, "Interval", 0), 5);
        }
    }

    blocker.Unblock(dir, locks);
    ini.WriteInteger(Section, "Interval", 11);
    EXPECT_EQ(ini.ReadInteger(Section, "Interval", 0), 11);
    EXPECT_EQ(ReadWholeFile(path), blocker.FileExists ? QByteArray("; settings\r\n[Vorn meter]\r\nInterval=11\r\n")
                                                      : QByteArray("[Vorn meter]\r\nInterval=11\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Table, IniFileFailure, ::testing::ValuesIn(Blockers),
                         [](const ::testing::TestParamInfo<TBlocker>& row) { return std::string(row.param.Name); });
