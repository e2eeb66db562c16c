// The vorn-sim program: prints the terminal's path, links it, answers on it, cleans up on SIGTERM.
#include "SlaveLine.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

using namespace std::chrono_literals;

extern char** environ;

TEST(VornSimProgram, ServesTheLinkedTerminalUntilTerminated)
{
    char folder[] = "/tmp/vorn-sim-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/port";

    int output[2];
    ASSERT_EQ(::pipe(output), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string program = VORN_SIM_PROGRAM;
    std::vector<std::string> arguments = {program, "--model", "2", "--quiet", "--link", link};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);

    // The first line on stdout is the terminal's path; by then the link exists.
    std::string path;
    pollfd fd{output[0], POLLIN, 0};
    char byte = 0;
    while (byte != '\n' && ::poll(&fd, 1, 5000) == 1 && ::read(output[0], &byte, 1) == 1)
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
        const std::string version = line.ReadUntil('\n', 2000ms);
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
