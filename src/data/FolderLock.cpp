#include "FolderLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {
constexpr std::chrono::milliseconds RetryInterval{10};
}

TFolderLock::TFolderLock(const QString& folder, std::chrono::milliseconds wait)
{
    FFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (FFd < 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error != EWOULDBLOCK && error != EINTR)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            FTimedOut = true;
            return;
        }
        std::this_thread::sleep_for(RetryInterval);
    }
    FHeld = true;
}

TFolderLock::~TFolderLock()
{
    if (FFd >= 0)
        ::close(FFd); // releases the lock
}
