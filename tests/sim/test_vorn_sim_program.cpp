// The vorn-sim program: prints the terminal's path, links it, answers on it, cleans up on SIGTERM.
#include "SlaveLine.h"
#include "support/Emulation.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace std::chrono_literals;

extern char** environ;

namespace {

// Starts vorn-sim with arguments, its stream `stream` (stdout or stderr) going into the pipe's
// write end, which is closed here afterwards; the read end stays the caller's. The child's pid,
// or -1 when it could not be started.
pid_t SpawnSim(const std::vector<std::string>& arguments, int stream, const int pipe[2])
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], stream);
    posix_spawn_file_actions_addclose(&actions, pipe[0]);
    std::vector<std::string> command = BuiltProgramCommand(VORN_SIM_PROGRAM, arguments);
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    const int started = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    return started == 0 ? child : -1;
}

} // namespace

TEST(VornSimProgram, ServesTheLinkedTerminalUntilTerminated)
{
    char folder[] = "/tmp/vorn-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/port";

    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = SpawnSim({"--model", "2", "--quiet", "--link", link}, STDOUT_FILENO, output);
    ASSERT_GT(child, 0);

    // The first line on stdout is the terminal's path; by then the link exists.
    std::string path;
    pollfd fd{output[0], POLLIN, 0};
    char byte = 0;
    while (byte != '\n' && ::poll(&fd, 1, ScaledMs(5000)) == 1 && ::read(output[0], &byte, 1) == 1)
        path.push_back(byte);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '\n');
    path.pop_back();
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), path);

    {
        TSlaveLine line(link);
        ASSERT_TRUE(line.IsOpen());
        ASSERT_TRUE(line.Send("VERS\r"));
        const std::string version = line.ReadUntil('\n', Scaled(2000ms));
        ASSERT_GE(version.size(), 9u);
        EXPECT_EQ(version[8], '2') << version;
    }

    ASSERT_EQ(::kill(child, SIGTERM), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link is removed on exit";
    ::close(output[0]);
    std::filesystem::remove_all(folder);
}

// --link takes a missing path or an old symbolic link, and refuses anything else with a clear
// message and a non-zero status, leaving it untouched (a slip such as --link vornmeter.ini).
TEST(VornSimProgram, LinkReplacesOnlyASymbolicLink)
{
    char folder[] = "/tmp/vorn-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string settings = std::string(folder) + "/vornmeter.ini";
    const std::string subfolder = std::string(folder) + "/sub";
    {
        std::FILE* file = std::fopen(settings.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("[Vorn meter]\r\nInterval=5\r\n", file);
        std::fclose(file);
    }
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0755), 0);

    for (const std::string& path : {settings, subfolder}) {
        SCOPED_TRACE(path);
        int errors[2];
        ASSERT_EQ(::pipe(errors), 0);
        const pid_t child = SpawnSim({"--quiet", "--link", path}, STDERR_FILENO, errors);
        ASSERT_GT(child, 0);

        std::string message;
        pollfd fd{errors[0], POLLIN, 0};
        char buffer[256];
        bool ended = false; // stderr closed: the program has exited
        while (!ended && ::poll(&fd, 1, ScaledMs(5000)) == 1) {
            const ssize_t n = ::read(errors[0], buffer, sizeof buffer);
            ended = n <= 0;
            if (n > 0)
                message.append(buffer, static_cast<size_t>(n));
        }
        ::close(errors[0]);
        int status = 0;
        if (!ended) // still running after 5 s: it took the path
            ::kill(child, SIGTERM);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status;
        EXPECT_NE(message.find("not a symbolic link"), std::string::npos) << message;
        EXPECT_NE(message.find(path), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::is_symlink(settings));
    std::ifstream kept(settings, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "[Vorn meter]\r\nInterval=5\r\n");
    EXPECT_TRUE(std::filesystem::is_directory(subfolder));
    std::filesystem::remove_all(folder);
}
