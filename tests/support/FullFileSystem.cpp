#include "support/FullFileSystem.h"

#include <QByteArray>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray FillerOf(const QString& folder)
{
    return QFile::encodeName(folder + QStringLiteral("/filler"));
}

} // namespace

TFullFileSystem::~TFullFileSystem()
{
    Unmount();
}

std::string TFullFileSystem::Mount(const QString& folder, qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    if (::mount("vorn-full", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData())
        != 0)
        return std::string("cannot mount a small file system (needs root): ") + std::strerror(errno);
    FFolder = folder;
    return {};
}

std::string TFullFileSystem::FillUp()
{
    if (FFolder.isEmpty())
        return "nothing mounted";
    const int fd = ::open(FillerOf(FFolder).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string("cannot make the filler: ") + std::strerror(errno);
    // Large writes first, then smaller ones, down to a byte: the last page is taken too.
    static const QByteArray block(64 * 1024, 'x');
    for (qsizetype size = block.size(); size > 0; size /= 2) {
        while (::write(fd, block.constData(), static_cast<size_t>(size)) == size) {}
    }
    const int lastError = errno;
    ::close(fd);
    if (lastError != ENOSPC)
        return std::string("the filler stopped without a full disk: ") + std::strerror(lastError);
    return {};
}

void TFullFileSystem::Free()
{
    if (!FFolder.isEmpty())
        ::unlink(FillerOf(FFolder).constData());
}

void TFullFileSystem::Unmount()
{
    if (FFolder.isEmpty())
        return;
    ::umount2(QFile::encodeName(FFolder).constData(), MNT_DETACH);
    FFolder.clear();
}
