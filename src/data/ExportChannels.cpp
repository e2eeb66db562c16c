#include "data/ExportChannels.h"

#include "data/FileErrors.h"
#include "data/FileReplace.h"
#include "data/IniFile.h"
#include "data/SettingsKeys.h"
#include "device/VornCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

// ---- Records ----

TExportCHtype DefaultExportCH(int channel)
{
    using Settings::ChannelSetting;
    using Settings::TChannelField;
    TExportCHtype record;
    record.Enabled = ChannelSetting(channel, TChannelField::Enabled).BoolDefault();
    record.FileName = ChannelSetting(channel, TChannelField::FileName).StringDefault;
    record.MsgA = ChannelSetting(channel, TChannelField::MsgA).StringDefault;
    record.MsgB = ChannelSetting(channel, TChannelField::MsgB).StringDefault;
    return record;
}

TExportChannels::TExportChannels()
{
    for (int n = FirstChannel; n <= LastChannel; ++n)
        (*this)[n] = DefaultExportCH(n);
}

TExportCHtype& TExportChannels::operator[](int channel)
{
    if (channel < FirstChannel || channel > LastChannel)
        throw std::out_of_range("export channel number out of range");
    return FRecords[static_cast<std::size_t>(channel - FirstChannel)];
}

const TExportCHtype& TExportChannels::operator[](int channel) const
{
    if (channel < FirstChannel || channel > LastChannel)
        throw std::out_of_range("export channel number out of range");
    return FRecords[static_cast<std::size_t>(channel - FirstChannel)];
}

TExportChannels LoadExportChannels(const TIniFile& iniFile)
{
    using Settings::ChannelSetting;
    using Settings::TChannelField;
    const QByteArray section = Settings::Section;
    TExportChannels channels;
    for (int n = TExportChannels::FirstChannel; n <= TExportChannels::LastChannel; ++n) {
        const auto readBool = [&](TChannelField field) {
            const TSettingKey& key = ChannelSetting(n, field);
            return iniFile.ReadBool(section, key.Name, key.BoolDefault());
        };
        const auto readString = [&](TChannelField field) {
            const TSettingKey& key = ChannelSetting(n, field);
            return iniFile.ReadString(section, key.Name, key.StringDefault);
        };
        // In the order of the settings table: CHn, CHnFileName, CHnMsgA, CHnMsgB.
        TExportCHtype& record = channels[n];
        record.Enabled = readBool(TChannelField::Enabled);
        record.FileName = readString(TChannelField::FileName);
        record.MsgA = readString(TChannelField::MsgA);
        record.MsgB = readString(TChannelField::MsgB);
    }
    return channels;
}

// ---- Export ----

QByteArray ExportLine(const TExportCHtype& record, const QByteArray& value)
{
    return record.MsgA + value + record.MsgB + "\r\n";
}

QString ExportFailurePlace(int channel, const QByteArray& fileName, const QString& currentFolder)
{
    QString path = QFile::decodeName(fileName);
    if (!path.isEmpty() && QFileInfo(path).isRelative())
        path = QDir(currentFolder).filePath(path);
    return QStringLiteral("CH%1 のファイル: %2").arg(channel).arg(QDir::toNativeSeparators(path));
}

void ExportChannels(const TExportChannels& channels, const QByteArray& reply)
{
    for (int n = TExportChannels::FirstChannel; n <= TExportChannels::LastChannel; ++n) {
        const TExportCHtype& record = channels[n];
        if (!record.Enabled)
            continue;
        try {
            WriteExportFile(record.FileName, ExportLine(record, ChannelField(reply, n)));
        } catch (const EInOutError& error) {
            // The system's text alone does not tell which of up to four files failed.
            throw EInOutError(error.Message() + QLatin1Char('\n')
                                  + ExportFailurePlace(n, record.FileName, QDir::currentPath()),
                              error.ErrorCode());
        }
    }
}

// ---- File layer ----

namespace {

constexpr int MaxLinksInARow = 40; // as the kernel's own limit on following links

// An open file descriptor that is closed whatever happens. Close() reports the close's errno,
// since a failing close can be the only sign that the data did not reach the file.
class TFileHandle {
public:
    explicit TFileHandle(int fd) : FFd(fd) {}
    ~TFileHandle()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Fd() const { return FFd; }

    // 0, or the errno of the failed close. The descriptor is released either way.
    int Close()
    {
        const int fd = FFd;
        FFd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int FFd;
};

// "dir/" of "dir/name", "" of a bare name (which then stays relative to the current folder).
QByteArray FolderPart(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

} // namespace

QByteArray ResolveExportTarget(const QByteArray& fileName)
{
    QByteArray path = fileName;
    for (int hop = 0; hop <= MaxLinksInARow; ++hop) {
        struct stat info {};
        if (::lstat(path.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        if (hop == MaxLinksInARow)
            break;
        QByteArray target(PATH_MAX + 1, Qt::Uninitialized);
        const ssize_t length = ::readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
        if (length < 0)
            throw InOutErrorFromErrno(errno);
        if (length == target.size())
            throw InOutErrorFromErrno(ENAMETOOLONG);
        target.truncate(length);
        path = target.startsWith('/') ? target : FolderPart(path) + target;
    }
    throw InOutErrorFromErrno(ELOOP);
}

int ExistingFileRefusal(mode_t mode, int accessError)
{
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return EACCES;
    return accessError;
}

bool ShouldRewriteLinkedFileInPlace(nlink_t links)
{
    return links > 1;
}

bool ShouldRewriteMountedFileInPlace(int renameError)
{
    return renameError == EBUSY;
}

bool ShouldRewriteInPlace(int createError, bool targetIsRegularFile)
{
    return targetIsRegularFile && (createError == EACCES || createError == EPERM);
}

void RewriteFileInPlace(const QByteArray& fileName, const QByteArray& content)
{
    // O_NONBLOCK only matters for a FIFO: with no reader the open fails (ENXIO) instead of
    // waiting for one, which would hang the window thread.
    TFileHandle file(::open(fileName.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Fd() < 0)
        throw InOutErrorFromErrno(errno);
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0)
        throw InOutErrorFromErrno(errno);
    // The write and the cut follow each other with nothing in between (the flush comes after the
    // cut), so the old tail shows behind the new line for as short a time as the system allows.
    if (const int error = WriteAllBytes(file.Fd(), content))
        throw InOutErrorFromErrno(error);
    if (S_ISREG(info.st_mode)) {
        if (::ftruncate(file.Fd(), static_cast<off_t>(content.size())) != 0)
            throw InOutErrorFromErrno(errno);
        if (::fsync(file.Fd()) != 0)
            throw InOutErrorFromErrno(errno);
    }
    if (const int error = file.Close())
        throw InOutErrorFromErrno(error);
}

void WriteExportFile(const QByteArray& fileName, const QByteArray& content)
{
    // The system would take a name with a NUL byte as a shorter, different name.
    if (fileName.isEmpty() || fileName.contains('\0'))
        throw InvalidFileNameError();

    const QByteArray target = ResolveExportTarget(fileName);
    struct stat info {};
    const bool exists = ::stat(target.constData(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode))
        throw InOutErrorFromErrno(EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        // A device or a FIFO is written to, never replaced by a plain file.
        RewriteFileInPlace(target, content);
        return;
    }
    if (exists) {
        // The check uses the effective user, as an open for writing would.
        const int accessError = ::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
        if (const int refusal = ExistingFileRefusal(info.st_mode, accessError))
            throw InOutErrorFromErrno(refusal);
        if (ShouldRewriteLinkedFileInPlace(info.st_nlink)) {
            RewriteFileInPlace(target, content);
            return;
        }
    }

    TFileReplacement replacement;
    if (const int createError = replacement.Create(target, exists)) {
        if (ShouldRewriteInPlace(createError, exists)) {
            RewriteFileInPlace(target, content);
            return;
        }
        throw InOutErrorFromErrno(createError);
    }
    // Keep the permissions of the file being replaced. If that fails the file is still written,
    // only with the owner-only permissions of the temporary file.
    if (exists)
        (void)::fchmod(replacement.Handle(), info.st_mode & 07777);
    if (const int error = replacement.Write(content))
        throw InOutErrorFromErrno(error);
    // Synced before the rename: after a crash the name holds the old or the new line, never an
    // empty file; a failed step leaves the old file as it was.
    if (const int error = replacement.Commit()) {
        if (replacement.RenameFailed() && ShouldRewriteMountedFileInPlace(error)) {
            RewriteFileInPlace(target, content);
            return;
        }
        throw InOutErrorFromErrno(error);
    }
}
