#include "data/FileReplace.h"

#include <QRandomGenerator>
#include <QSaveFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxTempBaseLength = 200; // keeps the temporary name under NAME_MAX (255)
constexpr int MaxTempNameAttempts = 100;

// "dir/" of "dir/name", "" of a bare name (which then stays relative to the current folder).
QByteArray FolderPart(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/') + 1);
}

QByteArray BaseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// fsync, again after a signal: 0, or the errno.
int SyncAll(int fd)
{
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

TFileReplacement::~TFileReplacement()
{
    Discard();
}

int TFileReplacement::Create(const QByteArray& target, bool targetExists)
{
    Discard();
    FTarget = target;
    FRenameFailed = false;
    const mode_t mode = targetExists ? 0600 : 0666; // a new file: 0666 less the umask
    // An unnamed file where the file system has them: a writer killed before Commit leaves
    // nothing behind. It gets its name (and a fresh one for the rename) only once complete.
    const QByteArray folder = FolderPart(target);
    const int unnamed = ::open(folder.isEmpty() ? "." : folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (unnamed >= 0) {
        FFd = unnamed;
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno; // the folder refuses files (EACCES, EROFS, ENOSPC ...)
    for (int attempt = 0; attempt < MaxTempNameAttempts; ++attempt) {
        const QByteArray name = TempName();
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            FFd = fd;
            FTempName = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

QByteArray TFileReplacement::TempName() const
{
    return FolderPart(FTarget) + '.' + BaseName(FTarget).left(MaxTempBaseLength) + '.'
           + QByteArray::number(QRandomGenerator::global()->generate(), 16) + ".tmp";
}

int TFileReplacement::GiveName()
{
    if (!FTempName.isEmpty())
        return 0;
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(FFd);
    for (int attempt = 0; attempt < MaxTempNameAttempts; ++attempt) {
        const QByteArray name = TempName();
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            FTempName = name;
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

int TFileReplacement::Write(const QByteArray& bytes)
{
    return FFd < 0 ? EBADF : WriteAllBytes(FFd, bytes);
}

int TFileReplacement::Commit()
{
    FRenameFailed = false;
    if (FFd < 0)
        return EBADF;
    // On the disk before the rename: after a crash the name holds the old or the new content,
    // never an empty file. A failed sync may have lost written pages (a full disk with delayed
    // allocation, an I/O error): the file is not used.
    if (const int error = SyncAll(FFd)) {
        Discard();
        return error;
    }
    if (const int error = GiveName()) {
        Discard();
        return error;
    }
    const int fd = FFd;
    FFd = -1;
    // A failing close can be the only sign that the data did not reach the file (a network file
    // system): the file is not used then either.
    if (::close(fd) != 0 && errno != EINTR) {
        const int error = errno;
        Discard();
        return error;
    }
    if (::rename(FTempName.constData(), FTarget.constData()) != 0) {
        const int error = errno;
        FRenameFailed = true;
        Discard();
        return error;
    }
    FTempName.clear();
    return 0;
}

void TFileReplacement::Discard()
{
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTempName.isEmpty()) {
        ::unlink(FTempName.constData());
        FTempName.clear();
    }
}

int WriteAllBytes(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return ENOSPC; // a file that takes nothing has no room left
        data += written;
        left -= written;
    }
    return 0;
}

int SyncFolderEntries(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = SyncAll(fd);
    if (error == EINVAL) // a file system that has nothing to sync for a folder
        error = 0;
    ::close(fd); // read-only: nothing its close could report matters
    return error;
}

bool CommitWhole(QSaveFile& file)
{
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
