#pragma once
// The period the chart shows: a day, a week, a month, a year, or everything, and the steps back
// and forward. Pure: no window, no clock.

#include <QDate>
#include <QString>

enum class TPeriodKind { Day, Week, Month, Year, Everything };

struct TChartPeriod {
    TPeriodKind Kind = TPeriodKind::Day;
    QDate From; // first day shown; invalid for everything
    QDate To;   // last day shown (inclusive); invalid for everything
};

// The period of the given kind that holds the day: the day itself, its week from Monday to
// Sunday, its calendar month or its calendar year.
TChartPeriod PeriodHolding(TPeriodKind kind, const QDate& day);

// The period before (steps = -1) or after (steps = 1) it, of the same kind. Everything stays
// everything.
TChartPeriod StepPeriod(const TChartPeriod& period, int steps);

// The period's title, e.g. "2024/05/01", "2024/04/29 - 2024/05/05", "2024/05", "2024", "全期間".
QString PeriodTitle(const TChartPeriod& period);

// The time axis' label format for a visible span of the given seconds: hours within a day or
// two, days with hours within weeks, days within months, months beyond.
QString TimeAxisFormat(double spanSeconds);
