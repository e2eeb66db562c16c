#include "history/ChartPeriod.h"

#include <QDateTime>
#include <algorithm>
#include <cmath>

TChartPeriod PeriodHolding(TPeriodKind kind, const QDate& day)
{
    switch (kind) {
    case TPeriodKind::Day:
        return {kind, day, day};
    case TPeriodKind::Week: {
        const QDate monday = day.addDays(1 - day.dayOfWeek());
        return {kind, monday, monday.addDays(6)};
    }
    case TPeriodKind::Month: {
        const QDate first(day.year(), day.month(), 1);
        return {kind, first, first.addMonths(1).addDays(-1)};
    }
    case TPeriodKind::Year:
        return {kind, QDate(day.year(), 1, 1), QDate(day.year(), 12, 31)};
    case TPeriodKind::Everything:
        break;
    }
    return {TPeriodKind::Everything, {}, {}};
}

TChartPeriod StepPeriod(const TChartPeriod& period, int steps)
{
    switch (period.Kind) {
    case TPeriodKind::Day:
        return PeriodHolding(period.Kind, period.From.addDays(steps));
    case TPeriodKind::Week:
        return PeriodHolding(period.Kind, period.From.addDays(7 * steps));
    case TPeriodKind::Month:
        return PeriodHolding(period.Kind, period.From.addMonths(steps));
    case TPeriodKind::Year:
        return PeriodHolding(period.Kind, period.From.addYears(steps));
    case TPeriodKind::Everything:
        break;
    }
    return period;
}

QString PeriodTitle(const TChartPeriod& period)
{
    const QString day = QStringLiteral("yyyy/MM/dd");
    switch (period.Kind) {
    case TPeriodKind::Day:
        return period.From.toString(day);
    case TPeriodKind::Week:
        return period.From.toString(day) + QStringLiteral(" - ") + period.To.toString(day);
    case TPeriodKind::Month:
        return period.From.toString(QStringLiteral("yyyy/MM"));
    case TPeriodKind::Year:
        return period.From.toString(QStringLiteral("yyyy"));
    case TPeriodKind::Everything:
        break;
    }
    if (period.From.isValid() && period.To.isValid())
        return period.From == period.To ? period.From.toString(day)
                                        : period.From.toString(day) + QStringLiteral(" - ") + period.To.toString(day);
    return QStringLiteral("全期間");
}

namespace {

constexpr double Day = 86400;

QDate LocalDay(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(seconds * 1000.0))).date();
}

// The last day a range [from, to) reaches into.
QDate LastDay(double fromSeconds, double toSeconds)
{
    return LocalDay(std::max(fromSeconds, toSeconds - 0.001));
}

QDateTime LocalTime(double seconds)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)));
}

QString LocalText(double seconds, const QString& format)
{
    return LocalTime(seconds).toString(format);
}

} // namespace

QString RangeTitle(double fromSeconds, double toSeconds)
{
    const QString day = QStringLiteral("yyyy/MM/dd"), dayTime = QStringLiteral("yyyy/MM/dd HH:mm");
    const QString separator = QStringLiteral(" - ");
    const QDate first = LocalDay(fromSeconds), last = LastDay(fromSeconds, toSeconds);
    auto midnight = [](double seconds) { return LocalTime(seconds).time() == QTime(0, 0); };
    if (midnight(fromSeconds) && midnight(toSeconds)) // whole days
        return first == last ? first.toString(day) : first.toString(day) + separator + last.toString(day);
    if (first == last)
        return LocalText(fromSeconds, dayTime) + separator + LocalText(toSeconds, QStringLiteral("HH:mm"));
    if (toSeconds - fromSeconds <= 3 * Day)
        return LocalText(fromSeconds, dayTime) + separator + LocalText(toSeconds, dayTime);
    return first.toString(day) + separator + last.toString(day);
}

QDate PeriodAnchor(const TChartPeriod& period, double fromSeconds, double toSeconds, const QDate& today)
{
    if (!period.From.isValid() || !period.To.isValid())
        return today;
    const QDate first = std::clamp(LocalDay(fromSeconds), period.From, period.To);
    const QDate last = std::clamp(LastDay(fromSeconds, toSeconds), period.From, period.To);
    return first <= today && today <= last ? today : first;
}

TTimeAxis TimeAxisFor(double fromSeconds, double toSeconds)
{
    const double span = toSeconds - fromSeconds;
    if (LocalDay(fromSeconds) == LastDay(fromSeconds, toSeconds))
        return {QStringLiteral("HH:mm"), false};
    if (span <= 3 * Day)
        return {QStringLiteral("MM/dd\nHH:mm"), false};
    if (span <= 14 * Day)
        return {QStringLiteral("MM/dd"), true};
    if (span <= 92 * Day)
        return {QStringLiteral("MM/dd"), false};
    return {QStringLiteral("yyyy/MM"), false};
}

std::vector<double> LocalMidnights(double fromSeconds, double toSeconds)
{
    std::vector<double> midnights;
    for (QDate day = LocalDay(fromSeconds); day.isValid(); day = day.addDays(1)) {
        const double midnight = double(QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch()) / 1000.0;
        if (midnight > toSeconds)
            break;
        if (midnight >= fromSeconds)
            midnights.push_back(midnight);
    }
    return midnights;
}

std::pair<double, double> ValueZoomRange(double low, double high, double minimumSpan)
{
    if (high < low)
        std::swap(low, high);
    if (high - low >= minimumSpan)
        return {low, high};
    const double middle = (low + high) / 2;
    return {middle - minimumSpan / 2, middle + minimumSpan / 2};
}
