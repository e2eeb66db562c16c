#pragma once
// TSingleInstance: one logger per settings file. Two loggers on one settings file would fight
// over the port and the settings, so the first start claims the file and a later one hands over.
//
// The claim is a local socket named by a hash of the settings file's canonical path, in a folder
// that only this user may enter: $XDG_RUNTIME_DIR/vornmeter, or, without a runtime folder of the
// user's own (a service started before any log-in, a cron job, su), <temporary folder>/
// vornmeter-<uid>. That folder is checked as Qt checks the runtime folder, without following a
// symbolic link: it must be a folder owned by the user; one of the user's with other permissions
// is set to 0700, anything else (another user's folder, a link) is refused and the claim is not
// made. A socket file in it that is not the user's is removed unasked.
//
// A start that finds a logger there asks it to show its window and steps back only when that
// logger answers; a socket that refuses the connection (left by a killed program) or does not
// answer is taken over. A lock on the folder (a bounded wait, no lock file) makes the
// look-and-claim one step, so of two starts at the same moment exactly one becomes the logger.
// A logger gives its claim up as soon as its window starts closing (ReleaseOnClose), so a start
// that lands while it quits becomes the next logger instead of handing over to one that ends.
// It removes the claim's name only while the name is still its own socket: a logger that was
// taken over while it did not answer leaves the new logger's claim in place when it ends.
//
// No widgets: the window program and a program without a desktop use the same rule.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <sys/types.h>

class QLocalServer;

class TSingleInstance : public QObject {
public:
    explicit TSingleInstance(const QString& settingsFile, QObject* parent = nullptr);
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    enum class TClaim {
        First,            // this process is the logger for the settings file; it now listens
        Handed,           // another logger runs, has shown its window and said so
        HandedToHeadless, // another logger runs without a window (--headless) and said so
        Unknown,          // the claim could not be made (Problem() says why); the caller decides
    };
    // Claims the settings file, or hands over to the logger that has it. Blocks for at most
    // LockWait + ConnectWait + AnswerWait.
    TClaim Claim();
    static constexpr std::chrono::milliseconds LockWait{5000};
    static constexpr std::chrono::milliseconds ConnectWait{1000};
    static constexpr std::chrono::milliseconds AnswerWait{2000};

    // Why the last Claim() gave Unknown; empty otherwise.
    QString Problem() const { return FProblem; }
    // The line a logger that runs on after an Unknown claim writes to standard error.
    QString UnsureLine() const;

    // False for a logger without a window: a later start is told so instead of a window shown.
    bool HasWindow = true;
    // Runs in the first process when a later start asks it to show its window.
    std::function<void()> OnShowRequest;

    // Gives the claim up (the socket goes) when `window` receives its close event, before its
    // close query runs.
    void ReleaseOnClose(QObject* window);
    // Gives the claim up now (a logger without a window, as it starts to end).
    void Release();

    // The folder of the claims: $XDG_RUNTIME_DIR/vornmeter or <temp>/vornmeter-<uid>; not
    // checked. The socket's full path for a settings file is in it (also for tests and tools).
    static QString ClaimFolder();
    static QString SocketPathFor(const QString& settingsFile);

    // Makes `folder` a folder only this user may enter, or says why it cannot be one: created
    // with mode 0700 when missing; the user's own with other permissions is set to 0700; a
    // symbolic link, a file or a folder of another user is refused. Empty when it is fit.
    static QString MakePrivateFolder(const QString& folder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class TAnswer { None, Shown, Headless };
    TAnswer HandOver() const;
    bool Listen();
    static constexpr std::chrono::milliseconds ReleaseLockWait{1000};
    QString FSettingsFile;
    QString FSocketPath;
    QString FProblem;
    QLocalServer* FServer = nullptr;
    dev_t FSocketDevice = 0; // the claim's socket file as this logger made it
    ino_t FSocketInode = 0;
};
