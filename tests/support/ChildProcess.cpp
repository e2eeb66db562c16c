#include "support/ChildProcess.h"

#include "support/Emulation.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

TChildProcess::~TChildProcess()
{
    if (Running()) {
        Kill();
        WaitForFinished(5000);
    }
    for (const int fd : {FOut, FErr})
        if (fd >= 0)
            ::close(fd);
}

namespace {

std::vector<std::string> Words(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> words{QFile::encodeName(program).toStdString()};
    for (const QString& argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    return words;
}

} // namespace

bool TChildProcess::Start(const QString& program, const QStringList& arguments)
{
    std::vector<std::string> words = Words(program, arguments);
    return Spawn(BuiltProgramCommand(words.front(), {words.begin() + 1, words.end()}));
}

bool TChildProcess::StartHostProgram(const QString& program, const QStringList& arguments)
{
    return Spawn(Words(program, arguments));
}

bool TChildProcess::Spawn(std::vector<std::string> command)
{
    if (Running())
        return false;
    for (int* fd : {&FOut, &FErr}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    FPid = -1;
    FEnded = FExited = false;
    FExitCode = -1;
    FOutBytes.clear();
    FErrBytes.clear();
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const std::string folder = QFile::encodeName(FFolder).toStdString();
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    const std::string input = QFile::encodeName(FInput).toStdString();
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);

    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (const QString& variable : FEnvironment.toStringList())
        variables.push_back(variable.toLocal8Bit().toStdString());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const int started = ::posix_spawnp(&FPid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    FOut = out[0];
    FErr = err[0];
    ::fcntl(FOut, F_SETFL, O_NONBLOCK);
    ::fcntl(FErr, F_SETFL, O_NONBLOCK);
    if (started != 0) {
        FPid = -1;
        return false;
    }
    return true;
}

bool TChildProcess::Running()
{
    if (FPid <= 0 || FEnded)
        return false;
    int status = 0;
    if (::waitpid(FPid, &status, WNOHANG) != FPid)
        return true;
    Drain();
    FEnded = true;
    FExited = WIFEXITED(status);
    FExitCode = FExited ? WEXITSTATUS(status) : -1;
    return false;
}

bool TChildProcess::WaitForFinished(int timeoutMs)
{
    return FPid > 0
           && WaitUntil(
               [&] {
                   Drain();
                   return !Running();
               },
               timeoutMs);
}

void TChildProcess::Terminate()
{
    if (FPid > 0 && !FEnded)
        ::kill(FPid, SIGTERM);
}

void TChildProcess::Kill()
{
    if (FPid > 0 && !FEnded)
        ::kill(FPid, SIGKILL);
}

void TChildProcess::Drain()
{
    char buffer[4096];
    for (const auto& [fd, bytes] : {std::pair{FOut, &FOutBytes}, std::pair{FErr, &FErrBytes}}) {
        ssize_t got = 0;
        while (fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
            bytes->append(buffer, got);
    }
}

QByteArray TChildProcess::ReadAllStandardOutput()
{
    Drain();
    return std::exchange(FOutBytes, {});
}

QByteArray TChildProcess::ReadAllStandardError()
{
    Drain();
    return std::exchange(FErrBytes, {});
}

QByteArray TChildProcess::MappedFiles() const
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(FPid));
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}
