#include "IniFile.h"

#include "Errors.h"
#include "IniFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Links followed before a chain of symbolic links counts as a loop (the kernel's own limit).
constexpr int MaxLinkHops = 40;

// What loading the settings file found.
struct TLoaded {
    bool FUsable = false; // false: the file exists but cannot be used (or is too large)
    QByteArray FContent;  // empty for a missing file
};

enum class TLoadFor { Reading, Writing };

// Reads the whole file at path, at most TIniFile::MaxFileSize bytes. A missing file is usable
// and empty; a file that exists but is no regular file, is larger, or cannot be opened or read is
// not. For writing, the file must also open for writing: a read-only file is refused as Windows
// refuses it, although the rename of the new file over it would succeed.
TLoaded LoadFile(const QString& path, TLoadFor purpose)
{
    TLoaded loaded;
    const QFileInfo info(path);
    if (!info.exists()) {
        loaded.FUsable = true;
        return loaded;
    }
    if (!info.isFile() || info.size() > TIniFile::MaxFileSize)
        return loaded;
    QFile file(path);
    const QIODevice::OpenMode mode =
        purpose == TLoadFor::Writing ? QIODevice::ReadWrite | QIODevice::ExistingOnly : QIODevice::ReadOnly;
    if (!file.open(mode))
        return loaded;
    // The size may change under us: read one byte more than allowed to see that it grew too large.
    QByteArray content = file.read(TIniFile::MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError || content.size() > TIniFile::MaxFileSize)
        return loaded;
    loaded.FUsable = true;
    loaded.FContent = std::move(content);
    return loaded;
}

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

// Flushes the folder's entry list to disk, so that the rename of a write survives a power cut.
// Best effort: the file itself is already complete and in place.
void SyncFolder(const QString& folder)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(folder);
#endif
}

QString Where(const QByteArray& section, const QByteArray& key)
{
    return QStringLiteral("[%1] %2: ").arg(QString::fromUtf8(section), QString::fromUtf8(key));
}

} // namespace

TIniFile::TIniFile(const QString& fileName) : FFileName(fileName) {}

std::optional<QByteArray> TIniFile::ReadRaw(const QByteArray& section, const QByteArray& key) const
{
    const TLoaded loaded = LoadFile(FFileName, TLoadFor::Reading);
    if (!loaded.FUsable)
        return std::nullopt;
    return IniFormat::FindRawValue(loaded.FContent, section, key);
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
    const TLoaded loaded = LoadFile(target, TLoadFor::Writing);
    if (!loaded.FUsable)
        Fail();
    const QByteArray content = IniFormat::WithValue(loaded.FContent, section, key, valueText);

    // QSaveFile writes a temporary file beside the target with the target's permissions, syncs
    // it and renames it over the target in commit(). Without the direct-write fallback (off by
    // default) a folder that cannot take the temporary file makes open() fail.
    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly))
        Fail();
    if (file.write(content) != content.size()) {
        file.cancelWriting();
        Fail();
    }
    if (!file.commit())
        Fail();
    SyncFolder(QFileInfo(target).absolutePath());
}

void TIniFile::Fail(const QString& reason) const
{
    QString message =
        QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(QFileInfo(FFileName).absoluteFilePath()));
    if (!reason.isEmpty())
        message += QLatin1Char('\n') + reason;
    throw EIniFileError(message);
}
