// TRS232 against a pseudo-terminal whose far end the test drives byte by byte.
#include "device/Delay.h"
#include "device/RS232.h"
#include "support/Printers.h"
#include "support/ProcessClock.h"
#include "support/PtyPeer.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A port object whose COM1 opens the peer's side of a pseudo-terminal.
struct OpenPort : ::testing::Test {
    TPtyPeer Peer;
    TRS232 Port;
    void SetUp() override
    {
        Port.SetPortMap([this](const QByteArray& name) {
            return name == "COM1" ? QByteArray::fromStdString(Peer.SlavePath()) : QByteArray("/nonexistent/port");
        });
        Port.Setup("COM1", 9600);
        ASSERT_TRUE(Port.Open());
    }
};

} // namespace

TEST(RS232Closed, EveryOperationFailsWithoutTouchingAPort)
{
    TRS232 port;
    EXPECT_TRUE(port.FPortName.isEmpty());
    EXPECT_EQ(port.FBaudRate, 0);
    EXPECT_FALSE(port.FOpened);
    EXPECT_FALSE(port.WriteStr("TEMP\r"));
    EXPECT_EQ(port.ReadLine(), QByteArray());
    EXPECT_EQ(port.Query("TEMP\r"), QByteArray());
    EXPECT_EQ(port.ReadChar(), '\0');
    EXPECT_EQ(port.InCount(), 0);
    EXPECT_FALSE(port.Close());
}

TEST(RS232Names, PortNamesAndRatesFollowTheRules)
{
    const std::pair<const char*, const char*> names[] = {
        {"com3", "COM3"}, {"Com9", "COM9"}, {"COM1", "COM1"}, {"cOm5", "COM5"}, {"COM0", "COM1"},  {"COM10", "COM1"},
        {"COM", "COM1"},  {"LPT1", "COM1"}, {"COMa", "COM1"}, {"", "COM1"},     {" COM2", "COM1"},
    };
    for (const auto& [given, stored] : names) {
        TRS232 port;
        port.SetPortName(given);
        EXPECT_EQ(port.FPortName, QByteArray(stored)) << "name " << given;
    }
    const std::pair<int, int> rates[] = {{4800, 4800}, {9600, 9600},  {0, 9600},
                                         {-1, 9600},   {19200, 9600}, {115200, 9600}};
    for (const auto& [given, stored] : rates) {
        TRS232 port;
        port.SetBaudRate(given);
        EXPECT_EQ(port.FBaudRate, stored) << "rate " << given;
    }
}

TEST(RS232Names, ComNamesMapToDevices)
{
    TRS232 port;
    port.SetPortName("COM3");
    EXPECT_EQ(port.DevicePath(), QByteArray("/dev/ttyS2"));
    port.SetPortMap([](const QByteArray& name) { return name == "COM3" ? QByteArray("/dev/ttyUSB0") : QByteArray(); });
    EXPECT_EQ(port.DevicePath(), QByteArray("/dev/ttyUSB0"));
    port.SetPortName("COM4");
    EXPECT_EQ(port.DevicePath(), QByteArray("/dev/ttyS3")); // unmapped names keep the default
}

TEST(RS232Open, SetsTheLineAndKeepsFlowAndModemControl)
{
    TPtyPeer peer;
    // The port as another program left it: hardware and software flow control on, cooked mode.
    termios before{};
    ASSERT_EQ(::tcgetattr(peer.MasterFd(), &before), 0);
    before.c_cflag |= CRTSCTS | CLOCAL | HUPCL | PARENB | CSTOPB;
    before.c_iflag |= IXON | IXOFF | ICRNL;
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST | ONLCR;
    cfsetspeed(&before, B115200);
    ASSERT_EQ(::tcsetattr(peer.MasterFd(), TCSANOW, &before), 0);

    for (int rate : {9600, 4800}) {
        TRS232 port;
        port.SetPortMap([&](const QByteArray&) { return QByteArray::fromStdString(peer.SlavePath()); });
        port.Setup("COM1", rate);
        ASSERT_TRUE(port.Open());
        termios after{};
        ASSERT_EQ(::tcgetattr(peer.MasterFd(), &after), 0); // a pty master reports the slave's settings
        EXPECT_EQ(cfgetospeed(&after), rate == 9600 ? B9600 : B4800);
        EXPECT_EQ(after.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_FALSE(after.c_cflag & PARENB);
        EXPECT_FALSE(after.c_cflag & CSTOPB);
        EXPECT_TRUE(after.c_cflag & CRTSCTS);
        EXPECT_TRUE(after.c_cflag & CLOCAL);
        EXPECT_TRUE(after.c_cflag & HUPCL);
        EXPECT_TRUE(after.c_iflag & IXON);
        EXPECT_TRUE(after.c_iflag & IXOFF);
        EXPECT_FALSE(after.c_iflag & ICRNL) << "CR must arrive as CR";
        EXPECT_FALSE(after.c_lflag & (ICANON | ECHO));
        EXPECT_FALSE(after.c_oflag & OPOST) << "bytes must leave unchanged";
        EXPECT_TRUE(port.Close());
    }
}

TEST_F(OpenPort, SecondOpenFailsAndLeavesThePortOpen)
{
    EXPECT_FALSE(Port.Open());
    EXPECT_TRUE(Port.FOpened);
    EXPECT_TRUE(Port.WriteStr("X"));
    EXPECT_EQ(Peer.ReadAvailable(), QByteArray("X"));
}

TEST_F(OpenPort, APortInUseIsRefusedEvenToRoot)
{
    TRS232 other;
    other.SetPortMap([this](const QByteArray&) { return QByteArray::fromStdString(Peer.SlavePath()); });
    other.Setup("COM1", 9600);
    EXPECT_FALSE(other.Open());
    EXPECT_FALSE(other.FOpened);
    EXPECT_EQ(other.LastOpenError(), EBUSY);
    // Released by Close, the port opens for the next user.
    EXPECT_TRUE(Port.Close());
    EXPECT_TRUE(other.Open());
}

TEST(RS232Open, AMissingDeviceFailsWithItsReason)
{
    TRS232 port;
    port.SetPortMap([](const QByteArray&) { return QByteArray("/nonexistent/ttyUSB9"); });
    port.Setup("COM2", 9600);
    EXPECT_FALSE(port.Open());
    EXPECT_FALSE(port.FOpened);
    EXPECT_EQ(port.LastOpenError(), ENOENT);
}

TEST(RS232Open, ReopensAnotherPortAfterClose)
{
    TPtyPeer first, second;
    TRS232 port;
    port.SetPortMap([&](const QByteArray& name) {
        return QByteArray::fromStdString(name == "COM1" ? first.SlavePath() : second.SlavePath());
    });
    port.Setup("COM1", 9600);
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.Close());
    EXPECT_FALSE(port.Close());
    port.Setup("COM2", 9600);
    ASSERT_TRUE(port.Open());
    ASSERT_TRUE(port.WriteStr("VERS\r"));
    EXPECT_EQ(second.ReadAvailable(), QByteArray("VERS\r"));
    EXPECT_EQ(first.ReadAvailable(10), QByteArray());
}

TEST_F(OpenPort, WritesGoOutByteForByte)
{
    EXPECT_TRUE(Port.WriteStr(QByteArray("\r\n\x00\xff"
                                         "TEMP\r",
                                         9)));
    EXPECT_EQ(Peer.ReadAvailable(), QByteArray("\r\n\x00\xff"
                                               "TEMP\r",
                                               9));
    EXPECT_TRUE(Port.WriteStr(QByteArray()));
    EXPECT_EQ(Peer.ReadAvailable(), QByteArray()) << "an empty text puts nothing on the line";
    EXPECT_FALSE(Port.WriteStr(QByteArray(1025, 'x'))) << "longer than the transmit queue";
    EXPECT_TRUE(Port.WriteStr(QByteArray(1024, 'x')));
    EXPECT_EQ(Peer.ReadAvailable().size(), 1024);
}

TEST_F(OpenPort, ReadLineFramesRepliesAndLeavesTheRestWaiting)
{
    struct Case {
        QByteArray Sent, Line, Left;
    };
    const Case cases[] = {
        {"25.3,24.8\r\n", "25.3,24.8", ""},
        {"A\r\rB\n", "AB", ""},
        {"\nXY", "\n", "XY"},
        {"\r\nXY\r\n", "\r", "XY\r\n"},
        {QByteArray("a\0b\xff\n", 5), QByteArray("a\0b\xff", 4), ""},
        {"L1\nL2\n", "L1", "L2\n"},
    };
    for (const Case& c : cases) {
        Peer.Write(c.Sent);
        EXPECT_EQ(Port.ReadLine(), c.Line) << c.Sent.toHex().constData();
        // Whatever the line left stays waiting, byte for byte.
        QByteArray left;
        while (Port.InCount() > 0)
            left.append(Port.ReadChar());
        EXPECT_EQ(left, c.Left) << c.Sent.toHex().constData();
    }
}

TEST_F(OpenPort, SilenceEndsALineAfterTheReadTimeOut)
{
    const auto start = Clock::now();
    EXPECT_EQ(Port.ReadLine(), QByteArray());
    EXPECT_GE(SecondsSince(start), TRS232::ReadTimeoutMs / 1000.0 * 0.9);
    EXPECT_EQ(Port.ReadChar(), '\0');

    Peer.Write("AB");
    EXPECT_EQ(Port.ReadLine(), QByteArray("AB"));
    EXPECT_EQ(Port.Query("TEMP\r"), QByteArray()) << "no reply: empty";
    EXPECT_EQ(Peer.ReadAvailable(), QByteArray("TEMP\r"));
}

TEST_F(OpenPort, ACountOfWaitingBytes)
{
    EXPECT_EQ(Port.InCount(), 0);
    Peer.Write("12345");
    for (int i = 0; i < 100 && Port.InCount() < 5; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Port.InCount(), 5);
    EXPECT_EQ(Port.ReadChar(), '1');
    EXPECT_EQ(Port.InCount(), 4);
}

TEST_F(OpenPort, AStreamWithoutLineEndsGivesBoundedLines)
{
    std::atomic<bool> stop{false};
    std::thread streamer([&] {
        const QByteArray chunk(64, 'x');
        while (!stop) {
            pollfd p{Peer.MasterFd(), POLLOUT, 0};
            if (::poll(&p, 1, 20) > 0)
                (void)!::write(Peer.MasterFd(), chunk.constData(), static_cast<size_t>(chunk.size()));
        }
    });
    for (int i = 0; i < 5; ++i) {
        const QByteArray line = Port.ReadLine();
        EXPECT_EQ(line.size(), TRS232::MaxLineLength);
    }
    stop = true;
    streamer.join();
}

TEST_F(OpenPort, ReadLineIsBoundedInBytesReadAndInTime)
{
    // A far end gone wrong: a burst of nothing but CR (every byte dropped from the line), and a
    // trickle without LF that never leaves the per-byte time-out. Each goes on until ReadLine has
    // returned; only after StreamSeconds does it stop on its own, so that an unbounded ReadLine
    // shows up as a stream that ended by itself, not as a hung test.
    struct Case {
        const char* What;
        char Byte;
        int PauseMs;
    };
    constexpr double StreamSeconds = 60.0;
    const Case cases[] = {{"CR burst", '\r', 0}, {"slow trickle", 'x', TRS232::ReadTimeoutMs / 3}};
    for (const Case& c : cases) {
        std::atomic<bool> stop{false};
        std::atomic<bool> endedByItself{false};
        std::thread streamer([&] {
            const auto start = Clock::now();
            const QByteArray chunk(c.PauseMs == 0 ? 64 : 1, c.Byte);
            while (!stop) {
                if (SecondsSince(start) >= StreamSeconds) {
                    endedByItself = true;
                    break;
                }
                pollfd p{Peer.MasterFd(), POLLOUT, 0};
                if (::poll(&p, 1, 20) > 0)
                    (void)!::write(Peer.MasterFd(), chunk.constData(), static_cast<size_t>(chunk.size()));
                if (c.PauseMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(c.PauseMs));
            }
        });
        const auto start = Clock::now();
        const QByteArray line = Port.ReadLine();
        const double seconds = SecondsSince(start);
        stop = true;
        streamer.join();
        EXPECT_FALSE(endedByItself) << c.What << ": returned only when the stream stopped, after " << seconds << " s";
        EXPECT_FALSE(line.isEmpty()) << c.What;
        EXPECT_LE(line.size(), TRS232::MaxLineLength) << c.What;
        if (c.PauseMs > 0) {
            // A byte every ReadTimeoutMs / 3 fills far less than MaxLineLength in MaxLineTimeMs:
            // the time bound ended it.
            EXPECT_LT(line.size(), TRS232::MaxLineLength / 4) << c.What;
        }
        if (c.Byte == '\r') {
            EXPECT_EQ(line, QByteArray("\r")) << "only the first byte of a line keeps its CR";
        }
        ::tcflush(Peer.MasterFd(), TCIOFLUSH);
        while (Port.InCount() > 0)
            (void)Port.ReadChar();
    }
}

TEST(RS232Open, APortNeverSetUpOpensNothing)
{
    TPtyPeer peer;
    int mapped = 0;
    TRS232 port;
    port.SetPortMap([&](const QByteArray&) {
        ++mapped;
        return QByteArray::fromStdString(peer.SlavePath());
    });
    EXPECT_TRUE(port.DevicePath().isEmpty());
    EXPECT_FALSE(port.Open()) << "no fall-back to COM1 at 9600";
    EXPECT_FALSE(port.FOpened);
    EXPECT_EQ(port.LastOpenError(), ENOENT);
    port.SetPortName("COM1"); // a name, but no rate yet
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(port.LastOpenError(), EINVAL);
    EXPECT_EQ(mapped, 0) << "no device was looked up";
    port.SetBaudRate(9600);
    EXPECT_TRUE(port.Open());
}

// A set-up that the terminal refuses after the exclusive flag was set must clear the flag again:
// the flag belongs to the device, so on a device that another program still holds it would make
// every later open by other users fail with EBUSY. A terminal refuses tcsetattr (EIO) to a
// process of an orphaned background process group on it, which a child arranges for itself:
// its own session with the terminal as controlling terminal and another group in the foreground.
TEST(RS232Open, ARefusedSetUpLeavesTheExclusiveFlagClear)
{
    TPtyPeer peer;
    const std::string slave = peer.SlavePath();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes: 0 as it should be; 2-5 the arrangement failed; 6 opened; 7 another error;
        // 8 the flag stayed set.
        ::setsid();
        const int terminal = ::open(slave.c_str(), O_RDWR); // becomes the controlling terminal
        if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0)
            ::_exit(2);
        const pid_t foreground = ::fork();
        if (foreground == 0) {
            ::setpgid(0, 0);
            ::pause();
            ::_exit(0);
        }
        ::setpgid(foreground, foreground);
        std::signal(SIGTTOU, SIG_DFL);
        sigset_t unblock;
        sigemptyset(&unblock);
        sigaddset(&unblock, SIGTTOU);
        ::sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
        if (::tcsetpgrp(terminal, foreground) != 0)
            ::_exit(3);
        int code = 0;
        {
            TRS232 port;
            port.SetPortMap([&](const QByteArray&) { return QByteArray::fromStdString(slave); });
            port.Setup("COM1", 9600);
            int exclusive = 0;
            if (port.Open())
                code = 6;
            else if (port.LastOpenError() != EIO)
                code = 7;
            else if (::ioctl(terminal, TIOCGEXCL, &exclusive) != 0)
                code = 4;
            else if (exclusive != 0)
                code = 8;
        }
        ::kill(foreground, SIGKILL);
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    const int code = WEXITSTATUS(status);
    if (code >= 2 && code <= 5)
        GTEST_SKIP() << "could not make the terminal refuse its set-up here (step " << code << ")";
    EXPECT_NE(code, 6) << "the refused set-up was not refused";
    EXPECT_NE(code, 7) << "the open failed for another reason";
    EXPECT_EQ(code, 0) << "the exclusive flag stayed set after the failed open";
}

TEST_F(OpenPort, AVanishedDeviceFailsAtOnceWithoutSpinning)
{
    Peer.Write("25.1,2");
    std::thread puller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Peer.Hangup(); // the adapter is pulled in the middle of a reply
    });
    const QByteArray partial = Port.ReadLine();
    puller.join();
    EXPECT_EQ(partial, QByteArray("25.1,2"));
    EXPECT_TRUE(Port.HungUp());

    // From now on every call answers at once: none waits for the read time-out.
    const auto start = Clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Port.ReadLine(), QByteArray());
        EXPECT_EQ(Port.ReadChar(), '\0');
        EXPECT_EQ(Port.InCount(), 0);
        EXPECT_FALSE(Port.WriteStr("TEMP\r"));
        EXPECT_EQ(Port.Query("STAT\r"), QByteArray());
    }
    EXPECT_LT(SecondsSince(start), TRS232::ReadTimeoutMs / 1000.0);

    // Nothing keeps running behind the program's back: an idle second costs next to no CPU.
    Delay(1000);
    EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.2);
    EXPECT_TRUE(Port.Close());
    EXPECT_FALSE(Port.FOpened);
}
