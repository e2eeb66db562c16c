#pragma once
// TSingleInstance: one logger per settings file. Two loggers on one settings file would fight
// over the port and the settings, so the first start claims the file and a later one hands over.
//
// The claim is a local socket whose name comes from a hash of the settings file's canonical path,
// in $XDG_RUNTIME_DIR (the user's own runtime folder; without it, the system's temporary folder
// with the user id in the name). A start that finds a logger listening there asks it to show its
// window and steps back; a socket that nobody answers (left by a killed program) is removed and
// taken over. An advisory lock on a file beside the socket makes the look-and-claim one step, so
// of two starts at the same moment exactly one becomes the logger.
//
// No widgets: the window program and a program without a desktop use the same rule.

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

class TSingleInstance : public QObject {
public:
    explicit TSingleInstance(const QString& settingsFile, QObject* parent = nullptr);
    ~TSingleInstance() override;
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    enum class TClaim {
        First,   // this process is the logger for the settings file; it now listens
        Handed,  // another logger runs and has been asked to show its window
        Unknown, // the claim could not be made (no socket); the caller decides (runs on)
    };
    // Claims the settings file, or hands over to the logger that has it. Blocks for at most a
    // few seconds (connecting, the lock).
    TClaim Claim();

    // Runs in the first process when a later start asks it to show its window.
    std::function<void()> OnShowRequest;

    // The socket's full path for a settings file (also for tests and tools).
    static QString SocketPathFor(const QString& settingsFile);

private:
    bool HandOver() const;
    QString FSocketPath;
    QLocalServer* FServer = nullptr;
};
