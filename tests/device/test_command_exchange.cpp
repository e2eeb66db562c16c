// Every command of the instrument's command set over a pseudo-terminal to the simulated
// instrument, asserted byte for byte on the wire, with the reply rules applied to its answers.
#include "VornSimulator.h"
#include "device/RS232.h"
#include "device/VornCommands.h"
#include "support/Printers.h"

#include <chrono>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

struct CommandExchange : ::testing::Test {
    std::unique_ptr<TVornSimulator> Sim;
    TRS232 Port;

    void Connect(TSimOptions options = {})
    {
        Sim = std::make_unique<TVornSimulator>(options);
        Port.SetPortMap([this](const QByteArray&) { return QByteArray::fromStdString(Sim->SlavePath()); });
        Port.Setup("COM1", 9600);
        ASSERT_TRUE(Port.Open());
    }
    // Sends a command that gets no reply, and waits until the instrument has it.
    void Send(const QByteArray& command)
    {
        const size_t before = Sim->Commands().size();
        ASSERT_TRUE(Port.WriteStr(command));
        ASSERT_TRUE(Sim->WaitForCommands(before + 1, 2s));
    }
};

} // namespace

TEST_F(CommandExchange, EveryCommandGoesOutByteForByteAndItsReplyReads)
{
    TSimOptions options;
    options.Model = 2;
    Connect(options);

    Send(VornCommand::LoneCR);
    EXPECT_EQ(Port.InCount(), 0) << "a lone CR gets no answer";

    const QByteArray version = Port.Query(VornCommand::Version);
    EXPECT_EQ(ModelFromVersionLine(version, 0), 2) << version.constData();

    EXPECT_FALSE(StatusLineIsOn(Port.Query(VornCommand::Status)));
    Send(VornCommand::Digital);
    Send(VornCommand::SwitchOn);
    EXPECT_TRUE(StatusLineIsOn(Port.Query(VornCommand::Status)));
    // Model 2 gives its channel 3 to the output terminal: that field is empty.
    const QByteArray temperatures = Port.Query(VornCommand::Temperature);
    EXPECT_TRUE(ChannelField(temperatures, 3).isEmpty()) << temperatures.constData();
    EXPECT_TRUE(ParseReplyNumber(ChannelField(temperatures, 1)).has_value()) << temperatures.constData();
    Send(VornCommand::SwitchOff);
    EXPECT_FALSE(StatusLineIsOn(Port.Query(VornCommand::Status)));
    Send(VornCommand::Analog);
    EXPECT_EQ(ChannelField(Port.Query(VornCommand::Temperature), 4).isEmpty(), false);

    EXPECT_EQ(Sim->ReceivedBytes(), "\rVERS\rSTAT\rDIGI\rSWON\rSTAT\rTEMP\rSWOF\rSTAT\rANAL\rTEMP\r");
}

TEST_F(CommandExchange, FaultyRepliesStayBounded)
{
    struct Case {
        const char* Name;
        TSimOptions Options;
    };
    TSimOptions noLF, garbage, endless, silent;
    noLF.OmitLF = true;
    garbage.Garbage = true;
    endless.EndlessStream = true;
    silent.Silent = true;
    for (const Case& c :
         {Case{"no LF", noLF}, Case{"garbage", garbage}, Case{"endless", endless}, Case{"silent", silent}}) {
        SCOPED_TRACE(c.Name);
        Connect(c.Options);
        const auto start = std::chrono::steady_clock::now();
        const QByteArray reply = Port.Query(VornCommand::Temperature);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LE(reply.size(), TRS232::MaxLineLength);
        // A line without LF ends with the first read that delivers nothing: one read time-out,
        // or the length bound for a stream (about a second of bytes at any pace here).
        EXPECT_LT(took, 5s);
        EXPECT_FALSE(reply.contains('\n'));
        Port.Close();
        Sim.reset();
    }
}

TEST_F(CommandExchange, AnInstrumentThatVanishesEndsEveryCallAtOnce)
{
    TSimOptions options;
    options.VanishAfter = 2;
    Connect(options);
    EXPECT_FALSE(Port.Query(VornCommand::Version).isEmpty());
    EXPECT_TRUE(Port.Query(VornCommand::Temperature).isEmpty()) << "the second command is not answered";
    EXPECT_TRUE(Port.HungUp());
    EXPECT_FALSE(Port.WriteStr(VornCommand::Status));
    EXPECT_TRUE(Port.Close());
}
