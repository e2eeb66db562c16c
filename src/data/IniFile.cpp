#include "IniFile.h"

#include "BoundedRead.h"
#include "Errors.h"
#include "FileErrors.h"
#include "FileOwner.h"
#include "FileReplace.h"
#include "FolderLock.h"
#include "IniEncoding.h"
#include "IniFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Links followed before a chain of symbolic links counts as a loop (the kernel's own limit).
constexpr int MaxLinkHops = 40;

// What loading the settings file found.
struct TLoaded {
    bool Usable = false;           // false: the file exists but cannot be used (or is too large)
    bool Exists = false;           // false: no file yet (Decoded holds no text)
    IniEncoding::TDecoded Decoded; // the file's encoding and its text as UTF-8
    struct stat Info {};           // owner, group and mode of an existing file
};

enum class TLoadFor { Reading, Writing };

// Reads the whole file at path, at most TIniFile::MaxFileSize bytes, and decodes it. A missing
// file is usable and empty; a file that exists but is no regular file, is larger, or cannot be
// opened or read is not. For writing, the file must also open for writing and have a write
// permission bit: a read-only file is refused as Windows refuses it, root included, although the
// rename of the new file over it would succeed.
TLoaded LoadFile(const QString& path, TLoadFor purpose)
{
    TLoaded loaded;
    const QFileInfo info(path);
    if (!info.exists()) {
        loaded.Usable = true;
        return loaded;
    }
    loaded.Exists = true;
    if (!info.isFile() || info.size() > TIniFile::MaxFileSize)
        return loaded;
    QFile file(path);
    const QIODevice::OpenMode mode =
        purpose == TLoadFor::Writing ? QIODevice::ReadWrite | QIODevice::ExistingOnly : QIODevice::ReadOnly;
    if (!file.open(mode) || ::fstat(file.handle(), &loaded.Info) != 0)
        return loaded;
    if (purpose == TLoadFor::Writing && (loaded.Info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return loaded;
    // The size may change under us: ReadAtMost sees a file that grew too large.
    std::optional<QByteArray> content = ReadAtMost(file, TIniFile::MaxFileSize);
    if (!content)
        return loaded;
    loaded.Usable = true;
    loaded.Decoded = IniEncoding::Decode(*content);
    return loaded;
}

// A write holds the lock on the settings file's folder (FolderLock.h) from its read to its rename,
// so that two writers (the program and vornmeter-ports, or two programs) never lose each other's
// update; a writer holds it for milliseconds. Readers take no lock: they see the old or the new
// file whole.
constexpr std::chrono::milliseconds WriteLockWait{5000};

// The file a write must replace: path itself, or, when path is a symbolic link, the file at the
// end of its chain of links (which need not exist yet). Empty for a chain that does not end.
QString WriteTarget(const QString& path)
{
    QString current = QFileInfo(path).absoluteFilePath();
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        const QFileInfo info(current);
        if (!info.isSymLink())
            return current;
        current = info.symLinkTarget(); // absolute, resolved against the link's folder
        if (current.isEmpty())
            return {};
    }
    return {};
}

// Gives the new file (open as fd) the owner, group and permission bits of the file it replaces.
// Root writing a user's file must keep it the user's: a root-owned settings file would refuse
// every later write of the user's own program. Others cannot give a file away; for them only the
// group is kept where they may, and the file becomes theirs, as any file they replace does.
// Returns the reason when root could not keep the owner, else empty.
QString KeepOwnerAndMode(int fd, const struct stat& old)
{
    struct stat fresh {};
    if (::fstat(fd, &fresh) != 0)
        return QStringLiteral("一時ファイルを調べられません");
    if (fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) {
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            if (::geteuid() == 0)
                return QStringLiteral("ファイルの所有者を元のとおりにできません");
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
    }
    // Exactly the old bits, set after the owner (a change of owner may clear set-id bits).
    (void)::fchmod(fd, old.st_mode & 07777);
    return {};
}

// A settings file that root creates in a user's folder goes to the folder's owner and group, for
// the same reason (FileOwner.h). Returns the reason when root could not give the file away, else
// empty.
QString GiveToFolderOwner(int fd, const QString& folder)
{
    if (GiveNewFileToFolderOwner(fd, folder) != 0)
        return QStringLiteral("ファイルの所有者をフォルダーの所有者にできません");
    return {};
}

QString Where(const QByteArray& section, const QByteArray& key)
{
    return QStringLiteral("[%1] %2: ").arg(QString::fromUtf8(section), QString::fromUtf8(key));
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

namespace {

using TStamp = std::array<qint64, 5>;

TStamp StampOf(const struct stat& info)
{
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

// The file at path as the system describes it now: its stamp, all 0 when there is no file, or
// nullopt when the system cannot say (the held text is then not trusted).
std::optional<TStamp> StampNow(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0)
        return StampOf(info);
    if (errno == ENOENT)
        return TStamp{};
    return std::nullopt;
}

} // namespace

void TIniFile::HoldText()
{
    FHolding = true;
}

void TIniFile::ReleaseText()
{
    FHolding = false;
    FHeld.reset();
}

std::optional<QByteArray> TIniFile::FileText() const
{
    if (!FHolding) {
        const TLoaded loaded = LoadFile(FFileName, TLoadFor::Reading);
        return loaded.Usable ? std::optional<QByteArray>(loaded.Decoded.Text) : std::nullopt;
    }
    const std::optional<TStamp> now = StampNow(FFileName);
    if (FHeld && now && *now == FHeld->Stamp)
        return FHeld->Text;
    FHeld.reset();
    const TLoaded loaded = LoadFile(FFileName, TLoadFor::Reading);
    if (!loaded.Usable)
        return std::nullopt; // not kept: the next read tries again
    // The stamp of the file that was read (its own fstat), not of the one asked about before: a
    // file replaced in between is read again next time.
    FHeld = THeldText{loaded.Exists ? StampOf(loaded.Info) : TStamp{}, loaded.Decoded.Text};
    return FHeld->Text;
}

std::optional<QByteArray> TIniFile::ReadRaw(const QByteArray& section, const QByteArray& key) const
{
    const std::optional<QByteArray> text = FileText();
    if (!text)
        return std::nullopt;
    return IniFormat::FindRawValue(*text, section, key);
}

std::optional<QByteArray> TIniFile::ReadValue(const QByteArray& section, const QByteArray& key) const
{
    const std::optional<QByteArray> raw = ReadRaw(section, key);
    if (!raw)
        return std::nullopt;
    return IniFormat::ValueFromText(*raw);
}

int TIniFile::ReadInteger(const QByteArray& section, const QByteArray& key, int defaultValue) const
{
    const std::optional<QByteArray> raw = ReadRaw(section, key);
    if (!raw)
        return defaultValue;
    // Read as a string first (quotes removed, cut at 2047 bytes), then as a number.
    return IniFormat::ParseInteger(IniFormat::ValueFromText(*raw)).value_or(defaultValue);
}

bool TIniFile::ReadBool(const QByteArray& section, const QByteArray& key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

QByteArray TIniFile::ReadString(const QByteArray& section, const QByteArray& key, const QByteArray& defaultValue) const
{
    const std::optional<QByteArray> raw = ReadRaw(section, key);
    return raw ? IniFormat::ValueFromText(*raw) : defaultValue;
}

void TIniFile::WriteInteger(const QByteArray& section, const QByteArray& key, int value)
{
    WriteText(section, key, QByteArray::number(value));
}

void TIniFile::WriteBool(const QByteArray& section, const QByteArray& key, bool value)
{
    WriteText(section, key, value ? QByteArrayLiteral("1") : QByteArrayLiteral("0"));
}

void TIniFile::WriteString(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    // Checked before quoting, so that the message counts bytes of the value as given.
    if (const QString problem = IniFormat::ValueProblem(value); !problem.isEmpty())
        Fail(Where(section, key) + problem);
    WriteText(section, key, IniFormat::TextForValue(value));
}

void TIniFile::UpdateFile() {}

void TIniFile::WriteText(const QByteArray& section, const QByteArray& key, const QByteArray& valueText)
{
    if (const QString problem = IniFormat::SectionNameProblem(section); !problem.isEmpty())
        Fail(problem);
    if (const QString problem = IniFormat::KeyNameProblem(key); !problem.isEmpty())
        Fail(problem);
    if (const QString problem = IniFormat::ValueProblem(valueText); !problem.isEmpty())
        Fail(Where(section, key) + problem);

    const QString target = WriteTarget(FFileName);
    if (target.isEmpty())
        Fail();
    // From the read to the rename, no other writer may come between.
    const TFolderLock lock(QFileInfo(target).absolutePath(), WriteLockWait);
    if (lock.TimedOut())
        Fail(QStringLiteral("他のプログラムが設定ファイルを書き込み中です"));
    const TLoaded loaded = LoadFile(target, TLoadFor::Writing);
    if (!loaded.Usable)
        Fail();
    if (const QString problem = IniEncoding::WriteProblem(loaded.Decoded); !problem.isEmpty())
        Fail(problem);
    const QByteArray text = IniFormat::WithValue(loaded.Decoded.Text, section, key, valueText);
    // The file already says it (a start storing the values it has just read): nothing to write,
    // and nothing a full disk could refuse.
    if (loaded.Exists && text == loaded.Decoded.Text)
        return;
    const std::optional<QByteArray> content = IniEncoding::Encode(loaded.Decoded.Encoding, text);
    if (!content)
        Fail(Where(section, key)
             + QStringLiteral("値が UTF-8 として正しくないため、UTF-16 のファイルに書き込めません"));

    // The new file is written beside the target and renamed over it only when every byte of it
    // is on the disk (FileReplace.h): a folder that cannot take it, a full disk or an I/O error
    // fails the write and leaves the old file untouched.
    const QByteArray targetName = QFile::encodeName(target);
    TFileReplacement file;
    if (file.Create(targetName, loaded.Exists) != 0)
        Fail();
    const QString ownerProblem = loaded.Exists ? KeepOwnerAndMode(file.Handle(), loaded.Info)
                                               : GiveToFolderOwner(file.Handle(), QFileInfo(target).absolutePath());
    if (!ownerProblem.isEmpty())
        Fail(ownerProblem);
    if (const int error = file.Write(*content))
        Fail(InOutErrorText(error));
    if (const int error = file.Commit())
        Fail(InOutErrorText(error));
    // The rename survives a power cut once the folder is on the disk too (best effort: the file
    // itself is complete and in place).
    (void)SyncFolderEntries(QFile::encodeName(QFileInfo(target).absolutePath()));
}

void TIniFile::Fail(const QString& reason) const
{
    QString message =
        QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(QFileInfo(FFileName).absoluteFilePath()));
    if (!reason.isEmpty())
        message += QLatin1Char('\n') + reason;
    throw EIniFileError(message);
}
