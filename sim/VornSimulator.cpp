#include "VornSimulator.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

using std::chrono::steady_clock;

namespace {

// Longest command text kept; a real instrument's line buffer is small too. Further bytes before
// the CR are still recorded but not part of the command.
constexpr size_t MaxCommandLength = 256;
// The endless stream is written in pieces of at least this many bytes.
constexpr size_t StreamPieceSize = 512;
// Bytes read from the master per wake-up.
constexpr size_t ReadSize = 4096;
// Bytes written per pass of the loop at most, so that a fast reader of the endless stream cannot
// keep the thread from reading the next command.
constexpr size_t WriteSizePerPass = 16384;

[[noreturn]] void ThrowSystemError(const char* what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

timespec ToTimespec(std::chrono::nanoseconds duration)
{
    const auto ns = std::max<long long>(0, duration.count());
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

TVornSimulator::TVornSimulator(TSimOptions options) : FDevice(std::move(options))
{
    try {
        FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (FMaster < 0)
            ThrowSystemError("posix_openpt");
        if (::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
            ThrowSystemError("unlockpt");
        char name[PATH_MAX];
        if (::ptsname_r(FMaster, name, sizeof name) != 0)
            ThrowSystemError("ptsname_r");
        FSlavePath = name;

        // The terminal's settings live with the slave; setting them through the master makes the
        // slave raw before anybody opens it, so nothing is echoed or translated.
        termios settings{};
        if (::tcgetattr(FMaster, &settings) != 0)
            ThrowSystemError("tcgetattr");
        ::cfmakeraw(&settings);
        settings.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&settings, B9600);
        ::cfsetospeed(&settings, B9600);
        if (::tcsetattr(FMaster, TCSANOW, &settings) != 0)
            ThrowSystemError("tcsetattr");
        if (::fcntl(FMaster, F_SETFL, ::fcntl(FMaster, F_GETFL) | O_NONBLOCK) != 0)
            ThrowSystemError("fcntl");

        FSlave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (FSlave < 0)
            ThrowSystemError("open slave");

        // Watched after our own open, so only the opens of others are counted. Without inotify the
        // simulator works on; it just does not learn when the program opens or closes the slave.
        FWatch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FWatch >= 0 && ::inotify_add_watch(FWatch, name, IN_OPEN | IN_CLOSE) < 0)
            CloseFd(FWatch);

        int wake[2];
        if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
            ThrowSystemError("pipe2");
        FWakeRead = wake[0];
        FWakeWrite = wake[1];

        FThread = std::thread([this] { Run(); });
    } catch (...) {
        CloseDescriptors();
        throw;
    }
}

TVornSimulator::~TVornSimulator()
{
    {
        std::lock_guard lock(FMutex);
        FStop = true;
        Wake();
    }
    FThread.join();
    CloseDescriptors();
}

void TVornSimulator::CloseDescriptors()
{
    CloseFd(FWatch);
    CloseFd(FMaster);
    CloseFd(FSlave);
    CloseFd(FWakeRead);
    CloseFd(FWakeWrite);
}

const std::string& TVornSimulator::SlavePath() const
{
    return FSlavePath;
}

void TVornSimulator::Wake() const
{
    const char byte = 1;
    // A full pipe already holds a wake-up: a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(FWakeWrite, &byte, 1);
}

void TVornSimulator::Run()
{
    std::unique_lock lock(FMutex);
    if (FDevice.Options().VanishAfter == 0)
        CloseMaster();

    while (!FStop) {
        if (FVanishRequested && !FVanished)
            CloseMaster();
        WriteDue(steady_clock::now());

        // Wait for: a wake-up, command bytes, room in the terminal's buffer (for unpaced output, or
        // when a write found it full), the next paced byte's time, the slave being opened or closed.
        pollfd fds[3];
        nfds_t count = 0;
        fds[count++] = {FWakeRead, POLLIN, 0};
        const int masterIndex = FMaster >= 0 ? static_cast<int>(count) : -1;
        const bool pending = !FOutput.empty() || FStreaming || !FStreamBuffer.empty();
        const bool paced = FDevice.Options().Paced;
        const bool waitForRoom = pending && (FOutputBlocked || !paced);
        if (FMaster >= 0)
            fds[count++] = {FMaster, static_cast<short>(POLLIN | (waitForRoom ? POLLOUT : 0)), 0};
        const int watchIndex = FWatch >= 0 ? static_cast<int>(count) : -1;
        if (FWatch >= 0)
            fds[count++] = {FWatch, POLLIN, 0};

        timespec timeout{};
        const timespec* timeoutPointer = nullptr; // no time-out: sleep until an event
        if (FMaster >= 0 && pending && !FOutputBlocked && paced) {
            const auto next = FPaceStart + VornByteTime * static_cast<long long>(FPaceSent + 1);
            timeout = ToTimespec(next - steady_clock::now());
            timeoutPointer = &timeout;
        }

        lock.unlock();
        const int ready = ::ppoll(fds, count, timeoutPointer, nullptr);
        lock.lock();
        if (ready < 0)
            continue; // EINTR: the loop's checks run again

        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (::read(FWakeRead, drain, sizeof drain) > 0) {}
        }
        std::vector<std::pair<TCommand, std::string>> done;
        if (masterIndex >= 0 && FMaster >= 0) {
            const short events = fds[masterIndex].revents;
            if (events & POLLOUT)
                FOutputBlocked = false;
            if (events & POLLIN)
                HandleInput(steady_clock::now(), done);
            else if (events & (POLLHUP | POLLERR | POLLNVAL))
                CloseMaster(); // cannot happen while our own slave descriptor is open; never spin on it
        }
        if (watchIndex >= 0 && FWatch >= 0 && (fds[watchIndex].revents & POLLIN))
            HandleSlaveEvents();

        if (!done.empty() && FObserver) {
            const TCommandObserver observer = FObserver;
            lock.unlock();
            for (const auto& [command, answer] : done)
                observer(command, answer);
            lock.lock();
        }
    }
}

void TVornSimulator::HandleInput(steady_clock::time_point now, std::vector<std::pair<TCommand, std::string>>& done)
{
    char buffer[ReadSize];
    const ssize_t got = ::read(FMaster, buffer, sizeof buffer);
    if (got <= 0) {
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        CloseMaster(); // the line is gone (cannot happen while our own slave descriptor is open)
        return;
    }

    for (ssize_t i = 0; i < got; ++i) {
        const auto byte = static_cast<unsigned char>(buffer[i]);
        FReceived.push_back({byte, now});
        if (byte != '\r') {
            if (FPartial.empty())
                FPartialStart = now;
            if (FPartial.size() < MaxCommandLength)
                FPartial.push_back(static_cast<char>(byte));
            continue;
        }

        TCommand command{FPartial, FPartial.empty() ? now : FPartialStart, now};
        FPartial.clear();
        FCommands.push_back(command);
        ++FCommandCount;
        // Any command ends the endless stream; the piece under way is dropped.
        FStreaming = false;
        FStreamBuffer.clear();

        const int vanishAfter = FDevice.Options().VanishAfter;
        if (vanishAfter >= 0 && FCommandCount >= vanishAfter) {
            done.emplace_back(std::move(command), std::string());
            CloseMaster(); // at once, without answering; the rest of the bytes read is dropped
            break;
        }
        const TDeviceAnswer answer = FDevice.Answer(command.Text);
        FOutput += answer.Bytes;
        FQueuedTotal += answer.Bytes.size();
        FStreaming = answer.StartStream;
        done.emplace_back(std::move(command), answer.StartStream ? std::string("<stream>") : answer.Bytes);
    }
    FChanged.notify_all();
}

void TVornSimulator::WriteDue(steady_clock::time_point now)
{
    if (FMaster < 0 || FOutputBlocked)
        return;
    const bool paced = FDevice.Options().Paced;
    for (size_t passed = 0; passed < WriteSizePerPass;) {
        if (FOutput.empty() && FStreaming && FStreamBuffer.empty()) {
            const std::string chunk = FDevice.StreamChunk();
            while (FStreamBuffer.size() < StreamPieceSize)
                FStreamBuffer += chunk;
        }
        std::string& source = !FOutput.empty() ? FOutput : FStreamBuffer;
        if (source.empty()) {
            FPaceIdle = true;
            return;
        }

        size_t allowed = std::min(source.size(), WriteSizePerPass - passed);
        if (paced) {
            if (FPaceIdle) {
                FPaceStart = now;
                FPaceSent = 0;
                FPaceIdle = false;
            }
            // A byte is on the far side once its whole frame has passed.
            const auto due = static_cast<unsigned long long>((now - FPaceStart) / VornByteTime);
            if (due <= FPaceSent)
                return;
            allowed = std::min<size_t>(allowed, static_cast<size_t>(due - FPaceSent));
        }

        const ssize_t written = ::write(FMaster, source.data(), allowed);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            FPaceIdle = true;
            if (errno == EAGAIN) {
                // The slave's buffer is full (nobody reads): wait for room, then pace anew.
                FOutputBlocked = true;
                return;
            }
            // The line takes no bytes at all: what was to be written is lost, as on a broken line.
            FOutput.clear();
            FStreamBuffer.clear();
            FStreaming = false;
            return;
        }
        const auto count = static_cast<size_t>(written);
        if (&source == &FOutput) {
            FWrittenTotal += count;
            FChanged.notify_all();
        }
        source.erase(0, count);
        FPaceSent += count;
        passed += count;
        if (count < allowed) {
            FOutputBlocked = true;
            FPaceIdle = true;
            return;
        }
    }
}

void TVornSimulator::CloseMaster()
{
    // The master's close hangs the slave up (POLLHUP, EIO) and removes its path.
    CloseFd(FMaster);
    CloseFd(FSlave);
    CloseFd(FWatch);
    FStreaming = false;
    FStreamBuffer.clear();
    FVanished = true;
    FChanged.notify_all();
}

void TVornSimulator::HandleSlaveEvents()
{
    alignas(inotify_event) char buffer[4096];
    const ssize_t got = ::read(FWatch, buffer, sizeof buffer);
    if (got <= 0)
        return;
    const int before = FOthersOpen;
    for (ssize_t offset = 0; offset < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        if (event->mask & IN_OPEN)
            ++FOthersOpen;
        if (event->mask & IN_CLOSE)
            FOthersOpen = std::max(0, FOthersOpen - 1);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    if (before > 0 && FOthersOpen == 0) {
        // Nobody listens any more: the endless stream ends, as with a serial port closed.
        FStreaming = false;
        FStreamBuffer.clear();
    }
    FChanged.notify_all();
}

void TVornSimulator::ScriptTemperatureLines(std::vector<std::string> lines)
{
    std::lock_guard lock(FMutex);
    FDevice.ScriptTemperatureLines(std::move(lines));
}

void TVornSimulator::ScriptCutOffTemperatureReply(std::string bytes)
{
    std::lock_guard lock(FMutex);
    FDevice.ScriptCutOffTemperatureReply(std::move(bytes));
}

void TVornSimulator::SetStatusLine(std::string line)
{
    std::lock_guard lock(FMutex);
    FDevice.SetStatusLine(std::move(line));
}

void TVornSimulator::ClearStatusLine()
{
    std::lock_guard lock(FMutex);
    FDevice.ClearStatusLine();
}

bool TVornSimulator::SendUnsolicited(const std::string& bytes)
{
    std::unique_lock lock(FMutex);
    if (FVanished)
        return false;
    FOutput += bytes;
    FQueuedTotal += bytes.size();
    const auto target = FQueuedTotal;
    Wake();
    auto limit = std::chrono::steady_clock::duration(std::chrono::seconds(2));
    if (FDevice.Options().Paced)
        limit += VornByteTime * static_cast<long long>(FOutput.size());
    return FChanged.wait_for(lock, limit, [&] { return FWrittenTotal >= target || FVanished; })
           && FWrittenTotal >= target;
}

bool TVornSimulator::WaitForOutputWritten(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FWrittenTotal >= FQueuedTotal || FVanished; }) && !FVanished;
}

void TVornSimulator::Vanish()
{
    std::unique_lock lock(FMutex);
    FVanishRequested = true;
    Wake();
    FChanged.wait(lock, [&] { return FVanished; });
}

bool TVornSimulator::Vanished() const
{
    std::lock_guard lock(FMutex);
    return FVanished;
}

std::vector<TVornSimulator::TReceivedByte> TVornSimulator::Received() const
{
    std::lock_guard lock(FMutex);
    return FReceived;
}

std::string TVornSimulator::ReceivedBytes() const
{
    std::lock_guard lock(FMutex);
    std::string bytes;
    bytes.reserve(FReceived.size());
    for (const TReceivedByte& received : FReceived)
        bytes.push_back(static_cast<char>(received.Byte));
    return bytes;
}

std::vector<TVornSimulator::TCommand> TVornSimulator::Commands() const
{
    std::lock_guard lock(FMutex);
    return FCommands;
}

bool TVornSimulator::WaitForCommands(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return FCommands.size() >= count; });
}

void TVornSimulator::ClearReceived()
{
    std::lock_guard lock(FMutex);
    FReceived.clear();
    FCommands.clear();
}

bool TVornSimulator::SlaveOpen() const
{
    std::lock_guard lock(FMutex);
    return FOthersOpen > 0;
}

bool TVornSimulator::WaitForSlaveOpen(bool open, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(FMutex);
    return FChanged.wait_for(lock, timeout, [&] { return (FOthersOpen > 0) == open; });
}

void TVornSimulator::SetCommandObserver(TCommandObserver observer)
{
    std::lock_guard lock(FMutex);
    FObserver = std::move(observer);
}

bool TVornSimulator::DigitalMode() const
{
    std::lock_guard lock(FMutex);
    return FDevice.DigitalMode();
}

bool TVornSimulator::SwitchOn() const
{
    std::lock_guard lock(FMutex);
    return FDevice.SwitchOn();
}
