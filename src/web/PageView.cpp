#include "web/PageView.h"

#include "data/MeasurementLog.h"
#include "history/ChartDays.h"
#include "history/ChartReduce.h"
#include "logger/Logger.h"
#include "logger/OwnThread.h"
#include "publish/Publishers.h"
#include "web/PageAssets.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <memory>

namespace {

// Charts are read on a thread of their own (logger/OwnThread.h), one reading after the other.
QThreadPool& ChartReader()
{
    static QThreadPool* const pool = NewOwnThread();
    return *pool;
}

// The days of finished logs, kept for the charts of all views of the process (a log is known by
// its path). Never deleted, as the thread that reads into it.
TDayCache& ChartDayCache()
{
    static TDayCache* const cache = new TDayCache;
    return *cache;
}

THttpResponse JsonResponse(const QByteArray& json, const QByteArray& status = "200 OK")
{
    THttpResponse response;
    response.Status = status;
    response.ContentType = "application/json; charset=utf-8";
    response.CacheControl = "no-store";
    response.ExtraHeaders = PageHeaders();
    response.Body = json;
    return response;
}

} // namespace

TPageView::TPageView(TLogger& logger, QObject* parent) : QObject(parent), FLogger(logger)
{
    Q_INIT_RESOURCE(page); // the page's files, also where the view comes from a static library
    FLogger.Publishers()->SetPage(
        [this](const THttpRequestHead& request, THttpListener::TRequestId id) { Request(request, id); });
    connect(&FLogger, &TLogger::StateChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::VersionLineChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::StatusLineChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::StatusTextChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::OutputSwitchChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::ChannelNamesChanged, this, [this] { Update(); });
    connect(&FLogger, &TLogger::Measured, this, [this](const QString&, const QByteArray& reply) {
        if (reply.isEmpty())
            return; // no answer: the link's state tells
        FMeasured.Time = QString::fromLatin1(LogStamp(FLogger.LastMeasuredAt()).chopped(1)); // the log line's own stamp
        FMeasured.Reply = reply;
        // Written only once on disk: a line the log lost (a full disk, a failed sync) has no such time.
        FMeasured.LineLost = !FLogger.LastMeasurementOnDisk();
        FMeasured.WrittenMs = FMeasured.LineLost ? std::nullopt : std::optional(QDateTime::currentMSecsSinceEpoch());
        Update();
    });
    Update();
}

TPageView::~TPageView()
{
    if (TPublishers* publishers = FLogger.Publishers())
        publishers->SetPage({});
}

void TPageView::Update()
{
    TPageNow now;
    now.Time = FMeasured.Time;
    now.Reply = FMeasured.Reply;
    now.WrittenMs = FMeasured.WrittenMs;
    now.LineLost = FMeasured.LineLost;
    for (int channel = 1; channel <= LogChannels; ++channel)
        now.Names[size_t(channel - 1)] = FLogger.ChannelNames().Label(channel);
    now.OutputChannel = FLogger.OutputTerminalChannel();
    now.OutputOn = FLogger.OutputSwitch();
    now.Link = FLogger.ShownState();
    now.Link.Reading.clear(); // the page shows the reading itself
    now.Version = FLogger.VersionLine();
    now.Status = FLogger.StatusLine();
    now.StatusText = FLogger.StatusText();
    if (now == FNow)
        return;
    FNow = now;
    if (THttpListener* listener = FLogger.Publishers()->PageListener())
        listener->Broadcast(NowEvent(FNow));
}

void TPageView::Answer(THttpListener::TRequestId id, const THttpResponse& response)
{
    // The listener may have been replaced meanwhile (new settings): its requests went with it.
    if (THttpListener* listener = FLogger.Publishers()->PageListener())
        listener->Answer(id, response);
}

void TPageView::Request(const THttpRequestHead& request, THttpListener::TRequestId id)
{
    if (request.Path == "/api/now") {
        Answer(id, JsonResponse(NowJson(FNow)));
    } else if (request.Path == "/api/chart") {
        AnswerChart(request.Query, id);
    } else if (request.Path == "/api/events") {
        THttpResponse stream;
        stream.ContentType = "text/event-stream; charset=utf-8";
        stream.CacheControl = "no-store";
        stream.ExtraHeaders = PageHeaders();
        if (THttpListener* listener = FLogger.Publishers()->PageListener())
            listener->OpenStream(id, stream, StreamStart(FNow));
    } else if (const std::optional<THttpResponse> asset = AssetResponse(request.Path)) {
        Answer(id, *asset);
    } else {
        THttpResponse missing = TextResponse("404 Not Found", "not found\n");
        missing.ExtraHeaders = PageHeaders();
        Answer(id, missing);
    }
}

void TPageView::AnswerChart(const QByteArray& query, THttpListener::TRequestId id)
{
    const auto parsed = ParseChartRequest(query, QDate::currentDate());
    if (const QString* error = std::get_if<QString>(&parsed)) {
        Answer(id, JsonResponse(ErrorJson(*error), "400 Bad Request"));
        return;
    }
    const TPageChartRequest request = std::get<TPageChartRequest>(parsed);
    // Readings wait for each other on their thread: more than a few waiting would only be read
    // for browsers that have long stopped waiting (a client that asks and hangs up, again and again).
    if (FChartReadings >= MaxChartReadings) {
        THttpResponse busy = JsonResponse(ErrorJson(QStringLiteral("too many charts are being read; try again")),
                                          "503 Service Unavailable");
        busy.ExtraHeaders += "Retry-After: 2\r\n";
        Answer(id, busy);
        return;
    }
    ++FChartReadings;
    // Read and reduced on the reading thread; the answer comes back here through the watcher,
    // which goes with this view (a view gone takes no answer).
    auto promise = std::make_shared<QPromise<QByteArray>>();
    auto* watcher = new QFutureWatcher<QByteArray>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id] {
        watcher->deleteLater();
        --FChartReadings;
        if (watcher->future().resultCount() > 0)
            Answer(id, JsonResponse(watcher->result()));
        else
            Answer(id,
                   JsonResponse(ErrorJson(QStringLiteral("the logs could not be read")), "500 Internal Server Error"));
    });
    watcher->setFuture(promise->future());
    promise->start();
    ChartReader().start([promise, request, folder = FLogger.Paths().LogFolder, names = FNow.Names] {
        try {
            const TChartPeriod& period = request.Period;
            // A month or a year is drawn by days: from the finished logs' days kept, the rest read.
            if (DrawsDailyBands(DayStartMSecs(period.From), DayStartMSecs(period.To.addDays(1))))
                promise->addResult(ChartJson(
                    request, ReadChartDays(folder, period.From, period.To, QDate::currentDate(), ChartDayCache()),
                    names));
            else
                promise->addResult(ChartJson(request, ReadLogFolder(folder, period.From, period.To), names));
        } catch (...) {
            // (reading and reducing throw nothing but a failed allocation; the request is answered 500)
        }
        promise->finish();
    });
}
