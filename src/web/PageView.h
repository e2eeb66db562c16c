#pragma once
// TPageView: the page, a view of the logger beside the window and the service. It serves, on the
// publishers' HTTP listener while [Web] Enabled=1, the page's files, /api/now (what the window
// shows), /api/chart (a period of the logs, reduced as the chart window reduces it) and
// /api/events (the live stream: every change of what /api/now says, pushed as it happens).
// Read-only: nothing it serves changes the logger.
//
// A measurement reaches the page from the logger's Measured signal, which comes once its line is
// on disk or lost (LastMeasurementOnDisk): only a line on disk is given a written time, a lost one
// is shown as lost. Charts are read from the logs on a thread of their own, one reading at a time (at most
// MaxChartReadings under way or waiting), so a year of logs never holds up the logger's thread.

#include "http/HttpListener.h"
#include "web/PageData.h"

#include <QObject>

class TLogger;

class TPageView : public QObject {
public:
    // Chart readings under way or waiting at once; one more is answered 503.
    static constexpr int MaxChartReadings = 4;

    explicit TPageView(TLogger& logger, QObject* parent = nullptr);
    ~TPageView() override;

    // What /api/now says now.
    const TPageNow& Now() const noexcept { return FNow; }

private:
    void Request(const THttpRequestHead& request, THttpListener::TRequestId id);
    void AnswerChart(const QByteArray& query, THttpListener::TRequestId id);
    void Answer(THttpListener::TRequestId id, const THttpResponse& response);
    // What the logger shows changed: the state is taken anew and pushed when it differs.
    void Update();

    TLogger& FLogger;
    TPageNow FMeasured; // the last measurement (its time, reply and writing only)
    TPageNow FNow;      // what the page was told last
    int FChartReadings = 0;
};
