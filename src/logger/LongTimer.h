#pragma once
// TLongTimer: the measurement timer. Its interval is a 64-bit count of milliseconds, so every
// interval the interval field allows (up to 999999999 minutes) is waited for correctly; a QTimer
// takes at most 2^31-1 ms (about 24.8 days), so a longer wait runs in steps towards one deadline
// on the monotonic clock.
//
// Like the timer the controller was designed around: switching it off and on again, or giving it
// another interval while it runs, starts the countdown anew from the full interval; setting the
// same enabled state or interval changes nothing; an interval of 0 never fires.

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

class TLongTimer : public QObject {
public:
    explicit TLongTimer(QObject* parent = nullptr);

    // Runs at each tick (through RunGuarded).
    std::function<void()> OnTimer;

    void SetEnabled(bool enabled);
    bool Enabled() const noexcept { return FEnabled; }
    void SetInterval(qint64 milliseconds);
    qint64 Interval() const noexcept { return FInterval; }

    // When the next tick is due, while the timer runs with an interval; nothing otherwise.
    std::optional<std::chrono::steady_clock::time_point> NextTick() const;

    // The longest piece one underlying timer waits; a parameter for tests.
    static constexpr qint64 MaxStepMs = 0x7fffffff;
    void SetMaxStepForTest(qint64 milliseconds) { FMaxStep = milliseconds; }

private:
    void Restart();
    void ArmStep();
    void StepElapsed();

    QTimer FStep;
    bool FEnabled = false;
    qint64 FInterval = 0;
    qint64 FMaxStep = MaxStepMs;
    // Kept in whole milliseconds: the longest interval (999999999 minutes, about 1900 years) does
    // not fit the clock's nanoseconds.
    using TMillisecondTime = std::chrono::time_point<std::chrono::steady_clock, std::chrono::milliseconds>;
    static TMillisecondTime Now();
    TMillisecondTime FDeadline;
};
