#include "chart/ChartPeriod.h"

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

QString TimeAxisFormat(double spanSeconds)
{
    constexpr double Day = 86400;
    if (spanSeconds <= 2 * Day)
        return QStringLiteral("HH:mm");
    if (spanSeconds <= 14 * Day)
        return QStringLiteral("MM/dd\nHH:mm");
    if (spanSeconds <= 92 * Day)
        return QStringLiteral("MM/dd");
    return QStringLiteral("yyyy/MM");
}
