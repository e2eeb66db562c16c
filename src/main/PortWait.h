#pragma once
// TPortWait: waiting for a serial device to come back (an adapter pulled out and plugged in again,
// or not plugged in yet when the program starts). It owns the decision when to try the device
// again; the owner makes the try and reports its failure.
//
// The device path (the one the COM name maps to, for example a by-id name) is looked at once a
// second with a plain stat(), which follows a link: a name pointing at nothing counts as absent.
// A path that appears is tried at once. A path that stays but whose device does not answer is
// tried again at growing intervals (RetryDelayMs), so a dead port costs next to nothing. A path
// that disappears and appears again is a device plugged in anew: it is tried at once again.
//
// No widgets: the window program and a program without a desktop share it.

#include <QByteArray>
#include <QObject>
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

class TPortWait : public QObject {
public:
    // How often the path is looked at while waiting, in milliseconds.
    static constexpr int LookIntervalMs = 1000;

    explicit TPortWait(QObject* parent = nullptr);

    // Runs when a try is due. The owner tries the device and calls TryFailed when it did not
    // answer, or Stop when it did. Runs from the event loop (wrap it for exceptions).
    std::function<void()> OnTry;

    // Starts (or starts anew) waiting for path; the first look is one interval away, so a device
    // that is just being removed is not tried while it goes.
    void Start(const QByteArray& path);
    // Ends the waiting; no try follows.
    void Stop();
    bool Active() const noexcept { return FLook.isActive(); }
    const QByteArray& Path() const noexcept { return FPath; }
    // The try just made failed: the next one waits for the back-off.
    void TryFailed();
    int FailedTries() const noexcept { return FFailedTries; }

private:
    void Look();

    using Clock = std::chrono::steady_clock;
    QTimer FLook;
    QByteArray FPath;
    bool FPresentBefore = false;
    int FFailedTries = 0;
    Clock::time_point FLastTry;
    bool FTrying = false; // inside OnTry: a nested look does not try again
};
