// The test's end of the simulator's line: the slave opened with plain POSIX calls, raw, non-blocking.
#pragma once

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

class TSlaveLine {
public:
    explicit TSlaveLine(const std::string& path) : FFd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
        termios settings{};
        if (FFd >= 0 && ::tcgetattr(FFd, &settings) == 0) {
            ::cfmakeraw(&settings);
            ::tcsetattr(FFd, TCSANOW, &settings);
        }
    }
    ~TSlaveLine() { Close(); }
    TSlaveLine(const TSlaveLine&) = delete;
    TSlaveLine& operator=(const TSlaveLine&) = delete;

    bool IsOpen() const { return FFd >= 0; }
    int Fd() const { return FFd; }
    void Close()
    {
        if (FFd >= 0)
            ::close(FFd);
        FFd = -1;
    }

    // Writes all bytes; false when the line refuses them.
    bool Send(const std::string& bytes)
    {
        return ::write(FFd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until a byte equal to `terminator` has come (included) or `timeout` has passed, or at
    // most `limit` bytes. A short result without the terminator means the time-out passed.
    std::string ReadUntil(char terminator, std::chrono::milliseconds timeout, size_t limit = 1 << 20)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string bytes;
        while (bytes.size() < limit && (bytes.empty() || bytes.back() != terminator)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !WaitReadable(left))
                break;
            char byte;
            if (::read(FFd, &byte, 1) != 1)
                break;
            bytes.push_back(byte);
        }
        return bytes;
    }

    // Reads whatever arrives until no byte has come for `quiet` (or `limit` bytes were read).
    std::string ReadQuiet(std::chrono::milliseconds quiet, size_t limit = 1 << 20)
    {
        std::string bytes;
        char buffer[4096];
        while (bytes.size() < limit && WaitReadable(quiet)) {
            const ssize_t got = ::read(FFd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    // Waits for the line to become readable (or hung up); false when `timeout` passed first.
    bool WaitReadable(std::chrono::milliseconds timeout)
    {
        pollfd fd{FFd, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(timeout.count())) > 0;
    }

private:
    int FFd;
};
