// TRS232 on POSIX termios. The device is opened non-blocking and every read and write waits in
// poll() with a time-out, so neither a silent instrument nor a port held back by flow control can
// hold the program. A hang-up is remembered so that nothing spins on a dead descriptor.
#ifndef _WIN32

#include "device/Const.h"
#include "device/RS232.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// poll() for one descriptor, resumed after signals until the deadline. Returns poll's revents, or
// 0 when the time ran out.
short PollUntil(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, RemainingMs(deadline));
        if (rc > 0)
            return p.revents;
        if (rc == 0 || errno != EINTR)
            return rc == 0 ? 0 : POLLERR;
    }
}

speed_t SpeedOf(int baudRate)
{
    return baudRate == 4800 ? B4800 : B9600;
}

// 8 data bits, no parity, one stop bit, raw bytes both ways. Flow control (CRTSCTS, IXON/IXOFF)
// and modem control (CLOCAL, HUPCL) keep what the port had.
void ApplyLineSettings(termios& settings, int baudRate)
{
    cfsetispeed(&settings, SpeedOf(baudRate));
    cfsetospeed(&settings, SpeedOf(baudRate));
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    settings.c_cflag |= CS8 | CREAD;
    settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | INPCK | IUCLC | IMAXBEL);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    // Reads never wait inside read(): poll() does the waiting.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
}

} // namespace

TRS232::~TRS232()
{
    Close();
}

bool TRS232::Open()
{
    if (FOpened)
        return false;
    // A port never set up opens nothing, as the system refuses an empty port name.
    if (FPortName.isEmpty()) {
        FLastOpenError = ENOENT;
        return false;
    }
    if (FBaudRate != 4800 && FBaudRate != 9600) {
        FLastOpenError = EINVAL;
        return false;
    }
    const QByteArray path = DevicePath();
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        FLastOpenError = errno;
        return false;
    }
    bool exclusive = false;
    auto fail = [&](int error, bool purge) {
        if (purge)
            ::tcflush(fd, TCIOFLUSH);
        // The exclusive flag belongs to the device and outlives this descriptor (another
        // program may still hold the device): clear it as Close does.
        if (exclusive)
            ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        FLastOpenError = error;
        return false;
    };
    // Exclusive use: the advisory lock holds against every program that asks for it, root
    // included; TIOCEXCL refuses further opens by programs that do not lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? EBUSY : errno, false);
    if (::ioctl(fd, TIOCEXCL) != 0)
        return fail(errno, false);
    exclusive = true;
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0)
        return fail(errno, false);
    ApplyLineSettings(settings, FBaudRate);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0)
        return fail(errno, true);
    FDCB = settings;
    FHandle = fd;
    FOpened = true;
    FHungUp = false;
    FLastOpenError = 0;
    return true;
}

bool TRS232::Close()
{
    if (!FOpened)
        return false;
    // The exclusive flag lives with the device, not the descriptor: clear it so the next open
    // (ours or another program's) is not refused. The lock goes with the descriptor.
    ::ioctl(FHandle, TIOCNXCL);
    ::close(FHandle); // Linux releases the descriptor even when close reports an error.
    FHandle = -1;
    FOpened = false;
    FHungUp = false;
    return true;
}

bool TRS232::WriteStr(const QByteArray& text)
{
    if (!FOpened || FHungUp || text.size() > OutQueueSize)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(WriteTimeoutMs);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(FHandle, text.constData() + done, static_cast<size_t>(text.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN) {
            if (errno == EIO)
                FHungUp = true;
            return false;
        }
        const short events = PollUntil(FHandle, POLLOUT, deadline);
        if (events & (POLLHUP | POLLERR | POLLNVAL)) {
            FHungUp = (events & POLLHUP) != 0;
            return false;
        }
        if (!(events & POLLOUT))
            return false; // held back longer than WriteTimeoutMs
    }
    return true;
}

bool TRS232::ReadByte(char& byte, int timeoutMs)
{
    if (!FOpened || FHungUp)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const short events = PollUntil(FHandle, POLLIN, deadline);
        if (events == 0)
            return false; // silence
        if (events & POLLIN) {
            const ssize_t n = ::read(FHandle, &byte, 1);
            if (n == 1)
                return true;
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            FHungUp = true; // end of file or EIO: the device has gone
            return false;
        }
        FHungUp = true; // POLLHUP, POLLERR or POLLNVAL without data
        return false;
    }
}

int TRS232::InCount()
{
    if (!FOpened || FHungUp)
        return 0;
    int waiting = 0;
    if (::ioctl(FHandle, FIONREAD, &waiting) != 0)
        return 0;
    if (waiting == 0) {
        // Notice a hang-up here too, so callers that only count never miss it.
        pollfd p{FHandle, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) && !(p.revents & POLLIN))
            FHungUp = true;
    }
    return waiting;
}

bool TRS232::CheckHangUp()
{
    if (!FOpened)
        return false;
    if (FHungUp)
        return true;
    // No events asked for: poll reports only what it always reports, a hang-up or an error.
    pollfd p{FHandle, 0, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        FHungUp = true;
    return FHungUp;
}

#endif
