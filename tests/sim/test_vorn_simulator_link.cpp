// The simulated adapter behind one link path: pulled out, plugged in again, pointing at nothing.
#include "SlaveLine.h"
#include "VornSimulatorLink.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// A fresh folder for the link, removed afterwards.
struct TFolder {
    std::string Path;
    TFolder()
    {
        char pattern[] = "/tmp/vorn-link-XXXXXX";
        Path = ::mkdtemp(pattern);
    }
    ~TFolder() { fs::remove_all(Path); }
};

// The terminal on fd has been hung up (poll reports it without being asked).
bool HungUp(int fd)
{
    pollfd p{fd, 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

} // namespace

TEST(VornSimulatorLink, PulledOutTheLineHangsUpAndTheNameGoesPluggedInItAnswersAgain)
{
    TFolder folder;
    const std::string link = folder.Path + "/usb-vorn";
    TVornSimulatorLink adapter(link);
    ASSERT_TRUE(fs::is_symlink(link));
    const std::string firstTerminal = fs::read_symlink(link);
    EXPECT_EQ(firstTerminal, adapter.Sim().SlavePath());

    const int held = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    adapter.Unplug();
    EXPECT_FALSE(adapter.PluggedIn());
    EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << "the name disappears";
    EXPECT_TRUE(HungUp(held)) << "an open descriptor sees the hang-up";
    ::close(held);

    TSimOptions model2;
    model2.Model = 2;
    adapter.PlugIn(model2);
    ASSERT_TRUE(fs::exists(link)) << "the same name, now for the new terminal";
    TSlaveLine again(link);
    ASSERT_TRUE(again.IsOpen());
    ASSERT_TRUE(again.Send("VERS\r"));
    EXPECT_EQ(again.ReadUntil('\n', 2000ms), "VORN-TM 2 FW 1.08\r\n");

    adapter.PointAtNothing();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_FALSE(fs::exists(link)) << "a name pointing at nothing";
}
