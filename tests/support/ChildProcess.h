#pragma once
// A program run by a test, with its standard output and error read back. Started with
// posix_spawn rather than QProcess: Qt starts children with clone(CLONE_PIDFD), which qemu-aarch64
// refuses, so QProcess cannot start anything in a cross build's emulated tests. A built program
// starts through the emulator where there is one (support/Emulation.h); a program of this machine
// (a server or client the tests talk to) starts as it is.

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>
#include <sys/types.h>
#include <vector>

class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess(); // kills a child still running
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void SetEnvironment(const QProcessEnvironment& environment) { FEnvironment = environment; }
    void SetWorkingDirectory(const QString& folder) { FFolder = folder; }
    // Standard input read from this file (else the test's own).
    void SetStandardInputFile(const QString& path) { FInput = path; }

    // Starts a program of this build with arguments once the previous start has ended; false when
    // it could not be started.
    bool Start(const QString& program, const QStringList& arguments);
    // The same for a program of this machine, found on PATH, never through the emulator: in a
    // cross build it is a program of the build machine, not of the target.
    bool StartHostProgram(const QString& program, const QStringList& arguments);
    bool Running();
    pid_t Pid() const { return FPid; }
    // The files the running child has mapped (its /proc/PID/maps): which libraries it loaded.
    QByteArray MappedFiles() const;
    // Handles events until the child has ended (true) or timeoutMs, scaled under emulation, passed.
    bool WaitForFinished(int timeoutMs);
    // After the end: true for an exit (then ExitCode), false for a signal.
    bool ExitedNormally() const { return FExited; }
    int ExitCode() const { return FExitCode; }
    void Terminate(); // SIGTERM
    void Kill();      // SIGKILL

    // What the child wrote so far and was not taken yet.
    QByteArray ReadAllStandardOutput();
    QByteArray ReadAllStandardError();

private:
    bool Spawn(std::vector<std::string> command);
    void Drain();
    QProcessEnvironment FEnvironment = QProcessEnvironment::systemEnvironment();
    QString FFolder;
    QString FInput;
    pid_t FPid = -1;
    bool FEnded = false;
    bool FExited = false;
    int FExitCode = -1;
    int FOut = -1;
    int FErr = -1;
    QByteArray FOutBytes;
    QByteArray FErrBytes;
};
