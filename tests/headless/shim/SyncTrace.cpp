// A preloaded library (LD_PRELOAD) that records, in the order the program makes them, the calls
// that put files on the disk: opens, writes, syncs and renames of files in one folder. The tests
// read the record to see that a log line is synced before anything reports it.
//
// VORN_SYNC_TRACE_FOLDER: the folder watched (an absolute path without a trailing slash);
// VORN_SYNC_TRACE_FILE: the record, one call a line, appended in one write each:
//   open NAME | write NAME TEXT | fdatasync NAME | fsync NAME | rename FROM TO
// NAME is the path below the folder ("." for the folder itself); TEXT is what was written, up to
// its first line end. Calls on other paths are passed on unrecorded.
//
// VORN_SYNC_HOLD_FIFO (optional): a FIFO; each fdatasync of a log (a watched "*.csv") first waits
// for one byte from it, so that a test holds the log's syncs as a slow or stuck disk would, and
// lets them go by writing to it.
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

constexpr int MaxFds = 4096;
std::mutex Lock;
std::string Names[MaxFds]; // the watched name of each descriptor, under Lock; empty: not watched
// Whether a descriptor is watched, read without the lock: a write from a signal handler (the
// program's shutdown pipe) never waits for it.
std::atomic<bool> Watching[MaxFds];

template <class Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

using TWrite = ssize_t (*)(int, const void*, size_t);
using TOpen = int (*)(const char*, int, ...);
using TOpenAt = int (*)(int, const char*, int, ...);
using TSync = int (*)(int);
using TRename = int (*)(const char*, const char*);

// The name below the watched folder, or empty for a path outside it.
std::string Watched(const char* path)
{
    const char* folder = std::getenv("VORN_SYNC_TRACE_FOLDER");
    if (!folder || !path)
        return {};
    const size_t length = std::strlen(folder);
    if (std::strncmp(path, folder, length) != 0)
        return {};
    if (path[length] == '\0')
        return ".";
    if (path[length] != '/')
        return {};
    return path + length + 1;
}

void Record(const std::string& line)
{
    const char* file = std::getenv("VORN_SYNC_TRACE_FILE");
    if (!file)
        return;
    static const TOpen realOpen = Next<TOpen>("open");
    static const TWrite realWrite = Next<TWrite>("write");
    const int fd = realOpen(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    (void)realWrite(fd, text.data(), text.size());
    ::close(fd);
}

int Opened(int fd, const char* path)
{
    if (fd < 0 || fd >= MaxFds)
        return fd;
    const int saved = errno;
    const std::string name = Watched(path);
    {
        std::lock_guard<std::mutex> guard(Lock);
        Names[fd] = name;
        Watching[fd] = !name.empty();
    }
    if (!name.empty())
        Record("open " + name);
    errno = saved;
    return fd;
}

std::string NameOf(int fd)
{
    if (fd < 0 || fd >= MaxFds || !Watching[fd])
        return {};
    std::lock_guard<std::mutex> guard(Lock);
    return Names[fd];
}

mode_t ModeArgument(int flags, va_list arguments)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    static const TOpen real = Next<TOpen>("open");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Opened(real(path, flags, mode), path);
}

int open64(const char* path, int flags, ...)
{
    static const TOpen real = Next<TOpen>("open64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Opened(real(path, flags, mode), path);
}

int openat(int folder, const char* path, int flags, ...)
{
    static const TOpenAt real = Next<TOpenAt>("openat");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Opened(real(folder, path, flags, mode), path);
}

int openat64(int folder, const char* path, int flags, ...)
{
    static const TOpenAt real = Next<TOpenAt>("openat64");
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeArgument(flags, arguments);
    va_end(arguments);
    return Opened(real(folder, path, flags, mode), path);
}

int close(int fd)
{
    static const TSync real = Next<TSync>("close");
    if (fd >= 0 && fd < MaxFds && Watching[fd]) {
        std::lock_guard<std::mutex> guard(Lock);
        Names[fd].clear();
        Watching[fd] = false;
    }
    return real(fd);
}

ssize_t write(int fd, const void* data, size_t size)
{
    static const TWrite real = Next<TWrite>("write");
    const std::string name = NameOf(fd);
    if (!name.empty()) {
        std::string text(static_cast<const char*>(data), size);
        text = text.substr(0, text.find_first_of("\r\n"));
        Record("write " + name + " " + text);
    }
    return real(fd, data, size);
}

int fdatasync(int fd)
{
    static const TSync real = Next<TSync>("fdatasync");
    const char* hold = std::getenv("VORN_SYNC_HOLD_FIFO");
    if (const std::string name = NameOf(fd); hold && name.size() > 4 && name.ends_with(".csv")) {
        static const TOpen realOpen = Next<TOpen>("open");
        // Read and write: the open itself never waits for a writer, the read does.
        const int fifo = realOpen(hold, O_RDWR | O_CLOEXEC, 0);
        char byte = 0;
        if (fifo >= 0) {
            while (::read(fifo, &byte, 1) < 0 && errno == EINTR) {}
            ::close(fifo);
        }
    }
    const int result = real(fd);
    const int saved = errno;
    if (const std::string name = NameOf(fd); !name.empty() && result == 0)
        Record("fdatasync " + name);
    errno = saved;
    return result;
}

int fsync(int fd)
{
    static const TSync real = Next<TSync>("fsync");
    const int result = real(fd);
    const int saved = errno;
    if (const std::string name = NameOf(fd); !name.empty() && result == 0)
        Record("fsync " + name);
    errno = saved;
    return result;
}

int rename(const char* from, const char* to)
{
    static const TRename real = Next<TRename>("rename");
    const int result = real(from, to);
    const int saved = errno;
    if (const std::string name = Watched(to); !name.empty() && result == 0)
        Record("rename " + Watched(from) + " " + name);
    errno = saved;
    return result;
}

} // extern "C"
