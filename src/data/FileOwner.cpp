#include "data/FileOwner.h"

#include <QFile>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int GiveNewFileToFolderOwner(int fd, const QString& folder)
{
    struct stat info {};
    if (::geteuid() != 0 || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || info.st_uid == 0)
        return 0;
    return ::fchown(fd, info.st_uid, info.st_gid) == 0 ? 0 : errno;
}
