// The simulator on its pseudo-terminal, driven through the slave path with plain POSIX calls.
#include "SlaveLine.h"
#include "VornSimulator.h"
#include "support/ProcessClock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace std::chrono_literals;
using std::chrono::steady_clock;

namespace {

// Drives a running TVornSimulator as a client program would: a TSlaveLine opens SlavePath(), sends
// commands ended by CR and reads what comes back. The simulator works alongside the test in the
// same process, so a test first reads an answer or calls one of the WaitFor methods, and only then
// looks at the recorded bytes, commands or state. ReplyTimeout is the upper limit of such waits
// and costs a passing run nothing, while checks that nothing arrives must sit out their whole,
// much shorter, time.
constexpr auto ReplyTimeout = 2000ms;

} // namespace

TEST(VornSimulator, AnswersEachCommandWithoutEcho)
{
    TVornSimulator simulator;
    TSlaveLine line(simulator.SlavePath());
    ASSERT_TRUE(line.IsOpen());

    // Quiet commands first: nothing must come back, not even an echo.
    for (const char* quiet : {"\r", "DIGI\r", "SWON\r"}) {
        ASSERT_TRUE(line.Send(quiet));
        EXPECT_EQ(line.ReadQuiet(100ms), "") << quiet;
    }
    // These commands send no answer to wait for; the quiet reads above give the simulator the time
    // to take them in.
    EXPECT_TRUE(simulator.DigitalMode());
    EXPECT_TRUE(simulator.SwitchOn());

    ASSERT_TRUE(line.Send("VERS\r"));
    EXPECT_EQ(line.ReadUntil('\n', ReplyTimeout), "VORN-TM 1 FW 1.08\r\n");
    ASSERT_TRUE(line.Send("STAT\r"));
    EXPECT_EQ(line.ReadUntil('\n', ReplyTimeout), "DIGI,ON\r\n");
    ASSERT_TRUE(line.Send("TEMP\r"));
    const std::string temperatures = line.ReadUntil('\n', ReplyTimeout);
    // Four channels with CH4 emptied and no trailing comma leave three values, hence two commas;
    // back in analog mode there are three.
    EXPECT_EQ(std::count(temperatures.begin(), temperatures.end(), ','), 2) << "CH4 is the output: " << temperatures;
    EXPECT_EQ(temperatures.substr(temperatures.size() - 2), "\r\n");

    // One write carries three commands, each ended by its CR. Only STAT answers, so the first line
    // read already shows the effect of the other two.
    ASSERT_TRUE(line.Send("SWOF\rANAL\rSTAT\r"));
    EXPECT_EQ(line.ReadUntil('\n', ReplyTimeout), "ANAL,OFF\r\n");
    ASSERT_TRUE(line.Send("TEMP\r"));
    const std::string analog = line.ReadUntil('\n', ReplyTimeout);
    EXPECT_EQ(std::count(analog.begin(), analog.end(), ','), 3) << analog;

    EXPECT_EQ(simulator.ReceivedBytes(), "\rDIGI\rSWON\rVERS\rSTAT\rTEMP\rSWOF\rANAL\rSTAT\rTEMP\r");
}

TEST(VornSimulator, RecordsBytesAndCommandsInOrderWithTimes)
{
    TVornSimulator simulator;
    TSlaveLine line(simulator.SlavePath());
    const auto before = steady_clock::now();
    // The command is split over two writes: the simulator has to join the parts, and the pause
    // separates the time of its first byte from that of its CR.
    ASSERT_TRUE(line.Send("VE"));
    std::this_thread::sleep_for(30ms);
    ASSERT_TRUE(line.Send("RS\r\rTEMP\r"));
    ASSERT_TRUE(simulator.WaitForCommands(3, ReplyTimeout));
    // The lone CR counts as a command, which makes three with VERS and TEMP; a fourth must not
    // turn up.
    EXPECT_FALSE(simulator.WaitForCommands(4, 50ms));

    const auto commands = simulator.Commands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].Text, "VERS");
    EXPECT_EQ(commands[1].Text, "");
    EXPECT_EQ(commands[2].Text, "TEMP");
    EXPECT_GE(commands[0].FirstByte, before);
    // The limit lies below the 30 ms pause because the first bytes may be noticed a little late.
    EXPECT_GE(commands[0].End - commands[0].FirstByte, 20ms) << "the first byte's time, not the CR's";
    // A lone CR is both the first byte and the end of its command.
    EXPECT_EQ(commands[1].FirstByte, commands[1].End);
    EXPECT_LE(commands[0].End, commands[2].FirstByte);

    const auto received = simulator.Received();
    EXPECT_EQ(simulator.ReceivedBytes(), "VERS\r\rTEMP\r");
    ASSERT_EQ(received.size(), 11u);
    EXPECT_EQ(received[0].Byte, 'V');
    for (size_t i = 1; i < received.size(); ++i)
        EXPECT_LE(received[i - 1].Time, received[i].Time) << i;
    EXPECT_EQ(received[3].Time, commands[0].End);

    simulator.ClearReceived();
    EXPECT_TRUE(simulator.Received().empty());
    EXPECT_TRUE(simulator.Commands().empty());
}

TEST(VornSimulator, SlaveCanBeOpenedAndClosedAgainAndAgain)
{
    TVornSimulator simulator;
    for (int round = 0; round < 5; ++round) {
        // Bytes sent while nobody has the line open wait for the next opener, as in a receive buffer.
        const std::string noise = "noise" + std::to_string(round);
        // The round number in the text would show up bytes left over from an earlier round.
        ASSERT_TRUE(simulator.SendUnsolicited(noise));
        TSlaveLine line(simulator.SlavePath());
        ASSERT_TRUE(line.IsOpen()) << "round " << round << ": " << std::strerror(errno);
        EXPECT_TRUE(simulator.WaitForSlaveOpen(true, ReplyTimeout));
        // The noise survives the opening because TSlaveLine sets raw mode with TCSANOW, which
        // leaves waiting input alone; TCSAFLUSH would throw it away.
        EXPECT_EQ(line.ReadQuiet(50ms), noise);
        ASSERT_TRUE(line.Send("VERS\r"));
        EXPECT_EQ(line.ReadUntil('\n', ReplyTimeout), "VORN-TM 1 FW 1.08\r\n") << "round " << round;
        line.Close();
        // Waiting here keeps the rounds apart, so that the next noise is sent with the line known
        // to be closed.
        EXPECT_TRUE(simulator.WaitForSlaveOpen(false, ReplyTimeout)) << "round " << round;
    }
    EXPECT_FALSE(simulator.Vanished());
}

TEST(VornSimulator, PacedRepliesTakeAboutAMillisecondPerByte)
{
    TSimOptions options;
    options.Paced = true;
    TVornSimulator simulator(options);
    simulator.ScriptTemperatureLines({std::string(28, '1')}); // 30 bytes with CR LF
    TSlaveLine line(simulator.SlavePath());

    const auto start = steady_clock::now();
    ASSERT_TRUE(line.Send("TEMP\r"));
    // The command must have been taken in first; before that no reply is pending, and the wait for
    // the output could end at once.
    ASSERT_TRUE(simulator.WaitForCommands(1, ReplyTimeout));
    ASSERT_TRUE(simulator.WaitForOutputWritten(ReplyTimeout));
    // 30 bytes at 9600 baud take 31 ms; only a generous lower bound (the machine may be slow, never fast).
    EXPECT_GE(steady_clock::now() - start, 25ms) << "the wait for the output lasts until the reply is on the line";
    // Reading starts only after the time was taken, so the reader has no part in the measurement.
    EXPECT_EQ(line.ReadUntil('\n', ReplyTimeout).size(), 30u);
}

TEST(VornSimulator, VanishingHangsTheSlaveUp)
{
    for (const bool byCommandCount : {true, false}) {
        SCOPED_TRACE(byCommandCount ? "VanishAfter" : "Vanish()");
        TSimOptions options;
        options.VanishAfter = byCommandCount ? 2 : -1;
        TVornSimulator simulator(options);
        TSlaveLine line(simulator.SlavePath());
        ASSERT_TRUE(line.Send("\r"));
        // Waiting for the first command alone also shows that a VanishAfter of 2 counts the lone
        // CR as one and lets it pass.
        ASSERT_TRUE(simulator.WaitForCommands(1, ReplyTimeout));
        if (byCommandCount)
            ASSERT_TRUE(line.Send("VERS\r")); // the second command: answered by the hang-up only
        else
            simulator.Vanish();

        pollfd fd{line.Fd(), POLLIN, 0};
        ASSERT_EQ(::poll(&fd, 1, 2000), 1);
        // poll reports POLLHUP without being asked for it, so requesting POLLIN is enough.
        EXPECT_TRUE(fd.revents & POLLHUP);
        char byte;
        const ssize_t got = ::read(line.Fd(), &byte, 1);
        // A read from a hung-up terminal may give end of file or EIO; both are accepted.
        EXPECT_TRUE(got == 0 || (got < 0 && errno == EIO)) << "read gave " << got;
        EXPECT_TRUE(simulator.Vanished());
        EXPECT_EQ(::access(simulator.SlavePath().c_str(), F_OK), -1) << "the port is gone";
        EXPECT_FALSE(simulator.SendUnsolicited("x"));
    }
}

TEST(VornSimulator, EndlessStreamRunsWithoutSpinningAndStopsWhenTold)
{
    TSimOptions options;
    options.EndlessStream = true;
    TVornSimulator simulator(options);
    // Held by pointer so that the slave can be closed and opened again within the test.
    auto line = std::make_unique<TSlaveLine>(simulator.SlavePath());

    ASSERT_TRUE(line->Send("TEMP\r"));
    const std::string stream = line->ReadQuiet(500ms, 100'000);
    // ReadQuiet checks its limit before each read of up to 4096 bytes, so the result can be
    // somewhat longer than 100,000.
    EXPECT_GE(stream.size(), 100'000u) << "the stream must not end";
    EXPECT_EQ(stream.find('\n'), std::string::npos);

    // Nobody reads: the terminal's buffer fills, and the simulator must wait, not spin.
    const double cpuBefore = ProcessCpuSeconds();
    const auto wallBefore = steady_clock::now();
    std::this_thread::sleep_for(300ms);
    const double cpuUsed = ProcessCpuSeconds() - cpuBefore;
    EXPECT_LT(cpuUsed, std::chrono::duration<double>(steady_clock::now() - wallBefore).count() / 2)
        << "the simulator spins while the buffer is full";

    // The next command ends the stream: after its answer nothing more comes.
    ASSERT_TRUE(line->Send("STAT\r"));
    // The stream holds no LF, so the first one ends the STAT answer, however many stream bytes are
    // still waiting before it. The raised limit leaves room for them.
    const std::string rest = line->ReadUntil('\n', ReplyTimeout, 1 << 22);
    EXPECT_EQ(rest.substr(rest.size() - 10), "ANAL,OFF\r\n");
    EXPECT_EQ(line->ReadQuiet(100ms).size(), 0u) << "the stream goes on after the next command";

    // So does closing the slave: after reopening and flushing, the line stays quiet.
    ASSERT_TRUE(line->Send("TEMP\r"));
    // The stream must be running before the slave is closed, or the check would prove nothing.
    EXPECT_TRUE(line->WaitReadable(ReplyTimeout));
    line.reset();
    // Reopening before the simulator has noticed the closing could hide it, and the stream might
    // then go on.
    ASSERT_TRUE(simulator.WaitForSlaveOpen(false, ReplyTimeout));
    line = std::make_unique<TSlaveLine>(simulator.SlavePath());
    ::tcflush(line->Fd(), TCIFLUSH);
    EXPECT_EQ(line->ReadQuiet(100ms).size(), 0u) << "the stream goes on after the slave was closed";
}
