#pragma once
// A built program run by a test, with its standard output and error read back. Started with
// posix_spawn rather than QProcess: Qt starts children with clone(CLONE_PIDFD), which qemu-aarch64
// refuses, so QProcess cannot start anything in a cross build's emulated tests. Starts through
// the emulator where there is one (support/Emulation.h).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <sys/types.h>

class TChildProcess {
public:
    TChildProcess() = default;
    ~TChildProcess(); // kills a child still running
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    void SetEnvironment(const QProcessEnvironment& environment) { FEnvironment = environment; }
    void SetWorkingDirectory(const QString& folder) { FFolder = folder; }

    // Starts program with arguments once the previous start has ended; false when it could not be
    // started.
    bool Start(const QString& program, const QStringList& arguments);
    bool Running();
    pid_t Pid() const { return FPid; }
    // Handles events until the child has ended (true) or timeoutMs, scaled under emulation, passed.
    bool WaitForFinished(int timeoutMs);
    // After the end: true for an exit (then ExitCode), false for a signal.
    bool ExitedNormally() const { return FExited; }
    int ExitCode() const { return FExitCode; }
    void Kill();

    // What the child wrote so far and was not taken yet.
    QByteArray ReadAllStandardOutput();
    QByteArray ReadAllStandardError();

private:
    void Drain();
    QProcessEnvironment FEnvironment = QProcessEnvironment::systemEnvironment();
    QString FFolder;
    pid_t FPid = -1;
    bool FEnded = false;
    bool FExited = false;
    int FExitCode = -1;
    int FOut = -1;
    int FErr = -1;
    QByteArray FOutBytes;
    QByteArray FErrBytes;
};
