#include "logger/Progress.h"

namespace {

qint64 Seconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration_cast<std::chrono::seconds>(span).count();
}

} // namespace

QString StallReason(const TProgressFacts& facts, std::chrono::steady_clock::time_point now,
                    std::chrono::milliseconds limit)
{
    if (facts.WaitingSince && now - *facts.WaitingSince > limit)
        return QStringLiteral("a wait for the instrument or the log's disk has lasted %1 s")
            .arg(Seconds(now - *facts.WaitingSince));
    if (facts.MeasurementDue && now - *facts.MeasurementDue > limit)
        return QStringLiteral("the measurement due %1 s ago has not come").arg(Seconds(now - *facts.MeasurementDue));
    return {};
}
