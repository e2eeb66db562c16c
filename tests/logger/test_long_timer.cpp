// The measurement timer: restarts, unchanged settings, interval 0, and long intervals waited for
// in steps. Timings are checked only against generous bounds (the machine is shared).
#include "data/Errors.h"
#include "logger/LongTimer.h"
#include "support/ErrorRecorder.h"
#include "support/Printers.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Runs the event loop until the timer has ticked `ticks` times or `limitMs` have passed. Returns
// the milliseconds from `clock`'s start to each tick.
std::vector<qint64> WaitForTicks(TLongTimer& timer, const QElapsedTimer& clock, int ticks, int limitMs)
{
    std::vector<qint64> at;
    QEventLoop loop;
    timer.OnTimer = [&] {
        at.push_back(clock.elapsed());
        if (static_cast<int>(at.size()) == ticks)
            loop.quit();
    };
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, &loop, &QEventLoop::quit);
    safety.start(limitMs);
    loop.exec();
    timer.OnTimer = nullptr;
    return at;
}

} // namespace

TEST(LongTimer, SwitchingOffAndOnRestartsTheCountdown)
{
    TLongTimer timer;
    timer.SetInterval(300);
    QElapsedTimer clock;
    clock.start();
    timer.SetEnabled(true);
    QTimer::singleShot(200, [&] {
        timer.SetEnabled(false);
        timer.SetEnabled(true);
    });
    const auto at = WaitForTicks(timer, clock, 1, 5000);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 450); // 200 + 300, not 300
}

TEST(LongTimer, NewIntervalRestartsAndTheSameSettingsChangeNothing)
{
    TLongTimer timer;
    timer.SetInterval(400);
    QElapsedTimer clock;
    clock.start();
    timer.SetEnabled(true);
    QTimer::singleShot(200, [&] { timer.SetInterval(300); }); // due at 500 now
    auto at = WaitForTicks(timer, clock, 1, 5000);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 450);

    // Setting what is set already leaves the countdown running: the tick comes one interval
    // after the start, not one interval after the repeated settings.
    TLongTimer same;
    same.SetInterval(600);
    clock.restart();
    same.SetEnabled(true);
    QTimer::singleShot(400, [&] {
        same.SetInterval(600);
        same.SetEnabled(true);
    });
    at = WaitForTicks(same, clock, 1, 5000);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0], 550);
    EXPECT_LT(at[0], 950); // a restart would have made it 1000
}

TEST(LongTimer, IntervalZeroNeverFires)
{
    TLongTimer timer;
    timer.SetEnabled(true); // interval 0
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(WaitForTicks(timer, clock, 1, 300).empty());

    timer.SetInterval(100); // running now; back to 0 stops it
    timer.SetInterval(0);
    EXPECT_TRUE(WaitForTicks(timer, clock, 1, 400).empty());
    EXPECT_TRUE(timer.Enabled());
}

TEST(LongTimer, LongIntervalIsWaitedForInStepsAndTicksOnlyAtItsEnd)
{
    TLongTimer timer;
    timer.SetMaxStepForTest(40);
    timer.SetInterval(400); // ten steps of the underlying timer per tick
    QElapsedTimer clock;
    clock.start();
    timer.SetEnabled(true);
    const auto at = WaitForTicks(timer, clock, 2, 10000);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[0], 400);
    EXPECT_GE(at[1], 800); // one tick per interval, not one per step
}

TEST(LongTimer, TickErrorIsShownAndTheTimerGoesOn)
{
    TErrorRecorder errors;
    TLongTimer timer;
    timer.SetInterval(50);
    timer.SetEnabled(true);
    int ticks = 0;
    QEventLoop loop;
    timer.OnTimer = [&] {
        if (++ticks == 3)
            loop.quit();
        throw EVornError("'' は浮動小数点数ではありません");
    };
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(errors.Messages.size(), 3);
}
