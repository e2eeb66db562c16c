// vorn-sim: the simulated Vorn instrument for people. Prints the pseudo-terminal's path on stdout
// (one line), optionally links a fixed path to it, traces commands and answers on stderr, and runs
// until SIGINT, SIGTERM or SIGHUP.
#include "SimArguments.h"
#include "VornSimulator.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes shown so that control and non-ASCII bytes stay visible: \r, \n, \xNN.
std::string Printable(const std::string& bytes)
{
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text.push_back(c);
        }
    }
    return text;
}

// Points `link` at `target`. Only a path where nothing stands, or where a symbolic link stands
// (one left by an earlier run), is taken: anything else, such as a slip that names the settings
// file, is refused with the reason in `error`. An old link is replaced by a new one made beside
// it and renamed over it, so the path is never missing or half made. Returns false on failure.
bool MakeLink(const std::string& target, const std::string& link, std::string& error)
{
    struct stat info {};
    if (::lstat(link.c_str(), &info) == 0) {
        if (!S_ISLNK(info.st_mode)) {
            error = "it exists and is not a symbolic link; only a symbolic link is replaced";
            return false;
        }
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    } else {
        // Nothing there: symlink() itself refuses (EEXIST) anything that appeared meanwhile.
        if (::symlink(target.c_str(), link.c_str()) != 0) {
            error = std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string temporary = link + ".vorn-sim-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (::rename(temporary.c_str(), link.c_str()) != 0) {
        error = std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Removes `link` if it still points at `target` (another simulator may have taken it over since).
void RemoveLink(const std::string& target, const std::string& link)
{
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length >= 0 && std::string(buffer, static_cast<size_t>(length)) == target)
        ::unlink(link.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    const TSimArguments arguments = ParseSimArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.Help) {
        std::fputs(SimUsage().c_str(), stdout);
        return 0;
    }
    if (arguments.Version) {
        std::printf("vorn-sim %s\n", VORN_VERSION);
        return 0;
    }
    if (!arguments.Error.empty()) {
        std::fprintf(stderr, "vorn-sim: %s (see --help)\n", arguments.Error.c_str());
        return 2;
    }

    // Blocked before the simulator's thread starts, so that thread inherits the mask and the
    // signals are taken by sigwait below only.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        TVornSimulator simulator(arguments.Options);
        if (!arguments.Temperatures.empty())
            simulator.ScriptTemperatureLines(arguments.Temperatures);
        if (arguments.StatusLine)
            simulator.SetStatusLine(*arguments.StatusLine);
        if (!arguments.Quiet) {
            simulator.SetCommandObserver([](const TVornSimulator::TCommand& command, const std::string& answer) {
                std::fprintf(stderr, "vorn-sim: <- %s\\r   -> %s\n", Printable(command.Text).c_str(),
                             answer.empty() ? "(nothing)" : Printable(answer).c_str());
            });
        }

        const std::string& slave = simulator.SlavePath();
        std::string linkError;
        if (!arguments.LinkPath.empty() && !MakeLink(slave, arguments.LinkPath, linkError)) {
            std::fprintf(stderr, "vorn-sim: cannot link %s: %s\n", arguments.LinkPath.c_str(), linkError.c_str());
            return 1;
        }
        std::printf("%s\n", slave.c_str());
        std::fflush(stdout);

        int received = 0;
        sigwait(&signals, &received);

        if (!arguments.LinkPath.empty())
            RemoveLink(slave, arguments.LinkPath);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorn-sim: %s\n", error.what());
        return 1;
    }
    return 0;
}
