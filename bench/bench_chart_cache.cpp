// A year opened in the page, with the finished logs' days kept (history/DayCache.h): the year's
// /api/chart asked of a logger's page over a real socket (in this process: a TLogger on the
// simulated instrument with its TPageView), first with nothing kept (every log read) and then again
// (the logs' days kept), beside `vornmeter --chart` drawing the same year into a PNG in the same
// run (the whole command: the program's start, reading, drawing, writing), as ratios. The year is
// 365 daily files of one-minute lines of four channels (525,600 lines, 22 MB), made here; the
// files are in the system's page cache for every figure (they were just written).
#include "VornSimulator.h"
#include "logger/Logger.h"
#include "publish/Publishers.h"
#include "support/Brokers.h"
#include "support/Files.h"
#include "web/PageView.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const QDate FirstDay(2023, 1, 1);
constexpr int Days = 365;
constexpr int WarmRequests = 5;
constexpr int ChartCommands = 3;

qint64 MakeYear(const QString& folder)
{
    qint64 bytes = 0;
    for (int d = 0; d < Days; ++d) {
        const QDate day = FirstDay.addDays(d);
        QByteArray text = "# Vorn meter Version0.05 with VORN-TM 1\r\n";
        text.reserve(1440 * 48);
        for (int minute = 0; minute < 1440; ++minute) {
            const double t = d * 1440 + minute;
            text += QDateTime(day, QTime(minute / 60, minute % 60)).toString("yyyy/MM/dd HH:mm:ss,").toLatin1();
            for (int channel = 0; channel < 4; ++channel) {
                const double value = 15 + 2 * channel + 10 * std::sin(t * 2 * M_PI / (Days * 1440.0))
                                     + 3 * std::sin(t * 2 * M_PI / 1440 + channel);
                text += QByteArray::number(value, 'f', 1) + (channel < 3 ? "," : "\r\n");
            }
        }
        WriteWholeFile(QDir(folder).filePath("vorn" + day.toString("yyMMdd") + ".csv"), text);
        bytes += text.size();
    }
    return bytes;
}

struct TAnswer {
    double Ms = 0;
    QByteArray Body; // empty when the answer did not come
};

// One GET over a fresh connection, timed from the request sent to the answer read whole (the
// listener closes the connection after it).
TAnswer Get(quint16 port, const QByteArray& path)
{
    QTcpSocket socket;
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&socket, &QTcpSocket::readyRead, &loop, [&] { received += socket.readAll(); });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a bound, should the answer never come
    QElapsedTimer timer;
    socket.connectToHost(QHostAddress::LocalHost, port);
    timer.start();
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    if (socket.state() != QAbstractSocket::UnconnectedState)
        loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    received += socket.readAll();
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (!received.startsWith("HTTP/1.1 200") || headEnd < 0)
        return {ms, {}};
    return {ms, received.mid(headEnd + 4)};
}

// Milliseconds for one `vornmeter --chart` of the year, or a negative number when it failed.
double ChartCommand(const QString& folder, const QString& logs)
{
    const QString picture = QDir(folder).filePath("year.png");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(QStringLiteral(VORN_PROGRAM),
                  {"--chart", picture, "--from", FirstDay.toString(Qt::ISODate), "--to",
                   FirstDay.addDays(Days - 1).toString(Qt::ISODate), "--log-folder", logs});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return -1;
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    return QFile::remove(picture) ? ms : -1;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString logs = dir.path();
    const qint64 bytes = MakeYear(logs);

    // A logger with its page on, its logs in the year's folder.
    TVornSimulator sim;
    const quint16 port = FreePort();
    WriteWholeFile(dir.filePath("vornmeter.ini"),
                   "[Vorn meter]\r\nInterval=3600\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(sim.SlavePath())
                       + "\r\n[Metrics]\r\nEnabled=0\r\nPort=" + QByteArray::number(port)
                       + "\r\n[Web]\r\nEnabled=1\r\n");
    TLogger logger(TProgramPaths{dir.filePath("vornmeter.ini"), logs});
    TPageView page(logger);
    logger.LoadSettings();
    logger.Start(TStartMode::Headless);

    const QByteArray year = "/api/chart?period=year&date=" + FirstDay.addMonths(5).toString(Qt::ISODate).toLatin1();
    const TAnswer first = Get(port, year);
    std::vector<double> warm;
    QByteArray warmBody;
    for (int i = 0; i < WarmRequests; ++i) {
        const TAnswer again = Get(port, year);
        warm.push_back(again.Ms);
        warmBody = again.Body;
    }
    if (first.Body.isEmpty() || warmBody.isEmpty()) {
        std::printf("page_year_chart: the page did not answer\n");
        return 1;
    }
    const QJsonArray channels = QJsonDocument::fromJson(first.Body).object()["channels"].toArray();
    const qsizetype bands = channels.isEmpty() ? 0 : channels[0].toObject()["days"].toArray().size();
    std::printf("the year %d: %d daily logs, %.1f MB of one-minute lines; %lld bands a channel\n", FirstDay.year(),
                Days, double(bytes) / 1e6, static_cast<long long>(bands));
    std::printf("page_year_first_request: %.1f ms (every log read)\n", first.Ms);
    std::printf("page_year_second_request: %.1f ms (median of %d, the logs' days kept; goal under 300 ms)\n",
                Median(warm), WarmRequests);
    TPageChartRequest request;
    request.Period = PeriodHolding(TPeriodKind::Year, FirstDay);
    QElapsedTimer timer;
    // The warm request's parts on this thread: the days looked up (the folder listed, each log's
    // size and time looked at), and the answer made of them.
    TDayCache cache;
    ReadChartDays(logs, request.Period.From, request.Period.To, QDate::currentDate(), cache);
    timer.start();
    const TChartDays days = ReadChartDays(logs, request.Period.From, request.Period.To, QDate::currentDate(), cache);
    const double daysMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    const QByteArray answer = ChartJson(request, days, {});
    std::printf("  of which the days read through the cache: %.1f ms (%d files from it, %d read); the answer made: "
                "%.1f ms (%lld bytes)\n",
                daysMs, days.FilesFromCache, days.FilesRead, double(timer.nsecsElapsed()) / 1e6,
                static_cast<long long>(answer.size()));

    std::printf("page_year_answers_equal: %s\n", first.Body == warmBody ? "yes" : "NO");

    // What the page's reading did before the days were kept, for the same year: every point read
    // and reduced.
    timer.restart();
    const QByteArray points = ChartJson(request, ReadLogFolder(logs, request.Period.From, request.Period.To), {});
    std::printf("page_year_from_points: %.1f ms (the reading thread's work without the days kept: every point read"
                " and reduced; the same answer as from the kept days: %s)\n",
                double(timer.nsecsElapsed()) / 1e6, points == answer ? "yes" : "NO");

    std::vector<double> chart;
    for (int i = 0; i < ChartCommands; ++i)
        if (const double ms = ChartCommand(dir.path(), logs); ms >= 0)
            chart.push_back(ms);
    if (chart.empty()) {
        std::printf("chart_command_year: vornmeter --chart failed (build vornmeter and its modules)\n");
        return 0;
    }
    const double chartMs = Median(chart);
    std::printf("chart_command_year_png: %.1f ms (median of %zu, the whole command)\n", chartMs, chart.size());
    std::printf("page_first_to_chart_command_ratio: %.3f\n", first.Ms / chartMs);
    std::printf("page_second_to_chart_command_ratio: %.3f\n", Median(warm) / chartMs);
    std::printf("page_second_to_first_ratio: %.3f\n", Median(warm) / first.Ms);
    return 0;
}
