#include "support/ReadOnlyFile.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

std::string SetImmutable(const QString& path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return "cannot open " + path.toStdString();
    int flags = 0;
    std::string why;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        why = "the file system has no file attributes";
    } else {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0)
            why = "cannot set the immutable attribute (no CAP_LINUX_IMMUTABLE, or not supported)";
    }
    ::close(fd);
    return why;
}

std::string TReadOnly::Make(const QString& path)
{
    FPath = path;
    const std::string why = SetImmutable(path, true);
    if (why.empty()) {
        FImmutable = true;
        return {};
    }
    if (::geteuid() == 0)
        return why + "; root ignores permission bits";
    FPermissions = QFile::permissions(path);
    QFile::setPermissions(path, FPermissions
                                    & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
    FChmodded = true;
    return {};
}

void TReadOnly::Undo()
{
    if (FImmutable)
        SetImmutable(FPath, false);
    if (FChmodded)
        QFile::setPermissions(FPath, FPermissions);
    FImmutable = FChmodded = false;
}
