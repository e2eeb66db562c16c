#include "logger/LongTimer.h"

#include "logger/EventGuard.h"

#include <algorithm>

TLongTimer::TLongTimer(QObject* parent) : QObject(parent)
{
    // Precise: a coarse timer may be 5 % off, which is minutes on a long interval.
    FStep.setTimerType(Qt::PreciseTimer);
    FStep.setSingleShot(true);
    connect(&FStep, &QTimer::timeout, this, [this] { StepElapsed(); });
}

void TLongTimer::SetEnabled(bool enabled)
{
    if (enabled == FEnabled)
        return;
    FEnabled = enabled;
    Restart();
}

void TLongTimer::SetInterval(qint64 milliseconds)
{
    milliseconds = std::max<qint64>(milliseconds, 0);
    if (milliseconds == FInterval)
        return;
    FInterval = milliseconds;
    Restart();
}

TLongTimer::TMillisecondTime TLongTimer::Now()
{
    // Rounded down, so that "now is past the deadline" never fires early.
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::steady_clock::now());
}

std::optional<std::chrono::steady_clock::time_point> TLongTimer::NextTick() const
{
    if (!FEnabled || FInterval == 0)
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::steady_clock::duration>(FDeadline);
}

void TLongTimer::Restart()
{
    FStep.stop();
    if (!FEnabled || FInterval == 0)
        return;
    // Rounded up, so that the whole interval passes before the tick.
    FDeadline = std::chrono::ceil<std::chrono::milliseconds>(std::chrono::steady_clock::now())
                + std::chrono::milliseconds(FInterval);
    ArmStep();
}

void TLongTimer::ArmStep()
{
    const qint64 left = (FDeadline - Now()).count();
    FStep.start(static_cast<int>(std::clamp<qint64>(left, 0, FMaxStep)));
}

void TLongTimer::StepElapsed()
{
    if (Now() < FDeadline) {
        ArmStep(); // a step of a long wait, or a timer that woke a little early
        return;
    }
    // The next countdown starts now, before the tick's work, as a periodic timer's would.
    FDeadline += std::chrono::milliseconds(FInterval);
    if (FDeadline < Now())
        FDeadline = Now() + std::chrono::milliseconds(FInterval);
    ArmStep();
    if (OnTimer)
        RunGuarded(OnTimer);
}
