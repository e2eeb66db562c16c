#include "main/PortWait.h"

#include <algorithm>
#include <sys/stat.h>

int RetryDelayMs(int failedTries)
{
    if (failedTries <= 0)
        return 0;
    constexpr int FirstMs = 1000;
    constexpr int LongestMs = 60000;
    // 1, 2, 4, ... 32 s, then the longest: the shift stays far from overflowing.
    return failedTries > 6 ? LongestMs : std::min(LongestMs, FirstMs << (failedTries - 1));
}

bool TryDue(bool present, bool presentBefore, int failedTries, qint64 msSinceLastTry)
{
    if (!present)
        return false;
    if (!presentBefore)
        return true;
    return msSinceLastTry >= RetryDelayMs(failedTries);
}

TPortWait::TPortWait(QObject* parent) : QObject(parent)
{
    // A second either way does not matter here; a coarse timer lets the system batch wake-ups.
    FLook.setTimerType(Qt::VeryCoarseTimer);
    FLook.setInterval(LookIntervalMs);
    connect(&FLook, &QTimer::timeout, this, [this] { Look(); });
}

void TPortWait::Start(const QByteArray& path)
{
    FPath = path;
    FPresentBefore = false;
    FFailedTries = 0;
    FLastTry = Clock::now();
    FLook.start();
}

void TPortWait::Stop()
{
    FLook.stop();
}

void TPortWait::TryFailed()
{
    ++FFailedTries;
    FLastTry = Clock::now();
}

void TPortWait::Look()
{
    if (FTrying)
        return;
    struct stat info {};
    const bool present = ::stat(FPath.constData(), &info) == 0;
    const bool cameBack = present && !FPresentBefore;
    const auto sinceLastTry = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - FLastTry).count();
    const bool due = TryDue(present, FPresentBefore, FFailedTries, sinceLastTry);
    FPresentBefore = present;
    if (!due)
        return;
    if (cameBack)
        FFailedTries = 0; // a device plugged in anew starts the back-off anew
    FLastTry = Clock::now();
    FTrying = true;
    struct TTrying {
        bool& Flag;
        ~TTrying() { Flag = false; }
    } trying{FTrying};
    if (OnTry)
        OnTry();
}
