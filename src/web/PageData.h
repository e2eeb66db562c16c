#pragma once
// What the page shows, as JSON for the page and for scripts (/api/now, /api/chart, /api/events),
// and the requests for it. Pure: no socket, no file. README's "The page" documents the shapes.

#include "data/LogReader.h"
#include "history/ChartDays.h"
#include "history/ChartPeriod.h"
#include "logger/PortLostTexts.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <variant>

// The logger's state as the page shows it: what its window shows.
struct TPageNow {
    QString Time;                           // the last measurement's stamp as logged; empty before the first
    std::optional<qint64> WrittenMs;        // when that line was on disk (epoch milliseconds); none when lost
    bool LineLost = false;                  // that line never reached the disk (the log could not be written)
    QByteArray Reply;                       // the last measurement's reply as it came
    std::array<QString, LogChannels> Names; // each channel's label ("CH1" without a name)
    int OutputChannel = 0;                  // the channel serving as the output terminal; 0: none
    bool OutputOn = false;                  // the output terminal's switch
    TTrayState Link;                        // the link as the user sees it
    QString Version;                        // the instrument's version line
    QString Status;                         // the instrument's status line
    QString StatusText;                     // the window's status line

    bool operator==(const TPageNow&) const = default;
};

// /api/now: one JSON object on one line (see README).
QByteArray NowJson(const TPageNow& now);
// The same as one event of the live stream: "event: now", its data, an empty line.
QByteArray NowEvent(const TPageNow& now);
// What a live stream gets first: the time a browser waits before reconnecting, then the state.
QByteArray StreamStart(const TPageNow& now);

// A chart's period, from /api/chart?period=day|week|month|year&date=YYYY-MM-DD&columns=N: the
// period holding the date (today without one), reduced to N pixel columns (MinColumns..MaxColumns,
// DefaultColumns without).
struct TPageChartRequest {
    static constexpr int MinColumns = 100;
    static constexpr int MaxColumns = 4000;
    static constexpr int DefaultColumns = 1000;
    TChartPeriod Period;
    int Columns = DefaultColumns;
};
// The request, or why not (a text for the answer's "error").
std::variant<TPageChartRequest, QString> ParseChartRequest(const QByteArray& query, const QDate& today);

// /api/chart: the period's logs reduced as the chart window reduces them: each channel's line
// within pixel columns up to two weeks, its daily bands beyond.
QByteArray ChartJson(const TPageChartRequest& request, const TLogData& data,
                     const std::array<QString, LogChannels>& names);
// The same for a period drawn by days (DrawsDailyBands), from its days alone (history/ChartDays.h:
// a year without its points, the finished logs' days kept).
QByteArray ChartJson(const TPageChartRequest& request, const TChartDays& days,
                     const std::array<QString, LogChannels>& names);

// An error answer's JSON: {"error": text}.
QByteArray ErrorJson(const QString& text);
