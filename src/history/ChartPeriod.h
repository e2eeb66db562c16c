#pragma once
// The period the chart shows: a day, a week, a month, a year, or everything, the steps back
// and forward, and how the chart's axes and heading show a visible range. Pure: no window, no
// clock.

#include <QDate>
#include <QString>
#include <utility>
#include <vector>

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

// The range the chart shows after a zoom or a pan, as its heading, e.g. "2024/05/01 08:00 - 12:30",
// "2024/05/01 20:00 - 2024/05/02 06:00", "2024/05/01 - 2024/05/09" (beyond three days, or whole
// days), "2024/05/01" (one whole day). Times in seconds since the epoch, the end excluded.
QString RangeTitle(double fromSeconds, double toSeconds);

// The day a period of another kind is chosen around, when the chart shows the period with the
// visible range given (seconds since the epoch): today when it is visible, else the first
// visible day, both kept within the period; today for everything. So a year shown turns into
// a month of that year, of the zoomed part of it.
QDate PeriodAnchor(const TChartPeriod& period, double fromSeconds, double toSeconds, const QDate& today);

// The time axis for a visible range (seconds since the epoch): its label format, and whether
// every local midnight has a tick (up to two weeks, so each day of a week is labelled).
// Hours within one day, days with hours over a few days, days within months, months beyond.
struct TTimeAxis {
    QString Format;
    bool DayTicks = false;
};
TTimeAxis TimeAxisFor(double fromSeconds, double toSeconds);

// The local midnights within [fromSeconds, toSeconds], as seconds since the epoch (days of 23
// or 25 hours included).
std::vector<double> LocalMidnights(double fromSeconds, double toSeconds);

// The value range a dragged rectangle zooms to: its own, widened around its middle to at least
// `minimumSpan` degrees, so a flat drag does not zoom to hundredths of a degree.
std::pair<double, double> ValueZoomRange(double low, double high, double minimumSpan = 0.5);
