#pragma once
// TPortWait: waiting for a serial device to come back (an adapter pulled out and plugged in again,
// or not plugged in yet when the program starts). It owns the decision when to try the device
// again; the owner makes the try and reports its failure.
//
// Nothing polls. The device path (the one the COM name maps to in the settings file, asked anew
// at every look, so a COM name re-pointed with vornmeter-ports while waiting is followed) is
// watched through the system's file notifications (inotify, by QFileSystemWatcher) on its
// nearest existing folder: a by-id folder that is itself missing is waited for in its parent,
// and so on up. A symbolic link is followed (a name pointing at nothing counts as absent), and
// its target's folder is watched too. The settings file's folder is watched for a new mapping.
//
// A path that appears is tried at once. A path that stays but whose device does not answer is
// tried again at growing intervals (RetryDelayMs), by a single timer, so a dead port costs next to
// nothing. A path that disappears and appears again is a device plugged in anew: tried at once.
// The first look comes FirstLookMs after Start, so a device that is just being removed is not
// tried while it goes.
//
// No widgets: the window program and a program without a desktop share it.

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

// The wait before the next try after `failedTries` tries in a row failed on a path that stayed:
// none before the first, then 1 s, doubling, at most 60 s.
int RetryDelayMs(int failedTries);

// Whether a look at the path starts a try: a path there now that was not at the last look came
// (back) and is tried at once; one that stayed is tried when its back-off has passed; an absent
// path never is.
bool TryDue(bool present, bool presentBefore, int failedTries, qint64 msSinceLastTry);

// The folders to watch for path: its nearest existing folder (the path's own folder when that
// exists), and for a symbolic link the same for its target. Pure but for the look at the disk.
QStringList FoldersToWatch(const QByteArray& path);

class TPortWait : public QObject {
public:
    // The first look after Start, in milliseconds.
    static constexpr int FirstLookMs = 1000;

    explicit TPortWait(QObject* parent = nullptr);

    // Runs when a try is due. The owner tries the device and calls TryFailed when it did not
    // answer, or Stop when it did. Runs from the event loop (wrap it for exceptions).
    std::function<void()> OnTry;
    // The device path in force (the port map's answer for the COM name); asked at every look.
    std::function<QByteArray()> PathInForce;
    // A file whose replacement may change the mapping (the settings file): its folder is watched.
    QString MappingFile;

    // Starts (or starts anew) waiting for the path in force.
    void Start();
    // Ends the waiting; no try follows, nothing is watched.
    void Stop();
    bool Active() const noexcept { return FActive; }
    const QByteArray& Path() const noexcept { return FPath; }
    // The try just made failed: the next one waits for the back-off.
    void TryFailed();
    int FailedTries() const noexcept { return FFailedTries; }
    // What is watched now, whether the first look has been made and whether a look is armed
    // (the first one or a back-off), for tests and the curious.
    QStringList Watched() const;
    bool FirstLookDone() const noexcept { return FFirstLookDone; }
    bool LookScheduled() const { return FTimer.isActive(); }

private:
    void Look();
    void Watch();

    using Clock = std::chrono::steady_clock;
    QFileSystemWatcher* FWatcher = nullptr; // made anew for each waiting: none while not waiting
    QTimer FTimer;                          // the first look, then a back-off
    QByteArray FPath;
    bool FActive = false;
    bool FFirstLookDone = false;
    bool FPresentBefore = false;
    int FFailedTries = 0;
    Clock::time_point FLastTry;
    bool FTrying = false; // inside OnTry: a nested look does not try again
};
