// The chart on a year of one-minute logs (365 daily files, 525,600 lines of four channels, made
// here): reading them, the chart command drawing them to a PNG, and gnuplot (pngcairo) drawing
// the same four series from the same files in the same run, as the ratio of the two times. Then
// the peak memory of a process with the year open in the chart window (this program started
// again with --window FOLDER).
#include "chart/ChartCommand.h"
#include "chart/ChartWindow.h"
#include "data/LogReader.h"
#include "support/ProcessClock.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <cmath>
#include <cstdio>

namespace {

const QDate FirstDay(2023, 1, 1);
constexpr int Days = 365;

void MakeYear(const QString& folder)
{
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
        QFile file(QDir(folder).filePath("vorn" + day.toString("yyMMdd") + ".csv"));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
}

// The year open in the chart window ("everything"); prints this process's peak memory.
int WindowPeak(const QString& folder)
{
    TChartWindow window(folder, QString(), [] { return std::nullopt; });
    window.show();
    const long before = PeakKiB();
    window.ShowPeriod(PeriodHolding(TPeriodKind::Everything, QDate::currentDate()));
    QDeadlineTimer deadline(60000);
    while (window.Loading() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    std::printf("%zu %ld %ld\n", window.Canvas().Points().size(), before, PeakKiB());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--window")
        return WindowPeak(QString::fromLocal8Bit(argv[2]));

    QTemporaryDir dir;
    const QString logs = dir.filePath("logs");
    QDir().mkpath(logs);
    MakeYear(logs);
    const QDate lastDay = FirstDay.addDays(Days - 1);

    QElapsedTimer timer;
    timer.start();
    const TLogData year = ReadLogFolder(logs, FirstDay, lastDay);
    const double readMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("chart_read_year: %.0f ms for %zu points\n", readMs, year.Points.size());

    const QString picture = dir.filePath("year.png");
    QString messages;
    QTextStream errors(&messages);
    timer.restart();
    TChartRequest request;
    request.File = picture;
    request.From = FirstDay;
    request.To = lastDay;
    request.LogFolder = logs;
    request.Errors = &errors;
    const int status = RunChartCommand(request);
    const double chartMs = double(timer.nsecsElapsed()) / 1e6;
    std::printf("chart_command_year_png: %.0f ms (status %d, %lld bytes)\n", chartMs, status, QFile(picture).size());

    const QString gnuplot = QStandardPaths::findExecutable("gnuplot");
    if (gnuplot.isEmpty()) {
        std::printf("gnuplot_year_png: gnuplot not installed (Debian gnuplot-nox)\n");
    } else {
        // The same four series from the same files, comments skipped, time on the axis.
        const QString data = "< cat " + logs + "/vorn*.csv";
        const QString script = "set terminal pngcairo size 1200,600\n"
                               "set output '"
                               + dir.filePath("gnuplot.png")
                               + "'\n"
                                 "set datafile separator ','\n"
                                 "set datafile commentschars '#'\n"
                                 "set xdata time\n"
                                 "set timefmt '%Y/%m/%d %H:%M:%S'\n"
                                 "set format x '%Y/%m'\n"
                                 "plot '"
                               + data
                               + "' using 1:2 with lines title 'CH1', '' using 1:3 with lines title 'CH2', "
                                 "'' using 1:4 with lines title 'CH3', '' using 1:5 with lines title 'CH4'\n";
        QProcess process;
        timer.restart();
        process.start(gnuplot, {});
        process.waitForStarted();
        process.write(script.toLocal8Bit());
        process.closeWriteChannel();
        process.waitForFinished(600000);
        const double gnuplotMs = double(timer.nsecsElapsed()) / 1e6;
        std::printf("gnuplot_year_png: %.0f ms (exit %d, %lld bytes)\n", gnuplotMs, process.exitCode(),
                    QFile(dir.filePath("gnuplot.png")).size());
        std::printf("chart_to_gnuplot_ratio: %.3f (goal: at most 0.1)\n", chartMs / gnuplotMs);
    }

    QProcess window;
    window.start(QCoreApplication::applicationFilePath(), {"--window", logs});
    window.waitForFinished(120000);
    const QList<QByteArray> figures = window.readAllStandardOutput().trimmed().split(' ');
    if (figures.size() == 3)
        std::printf("chart_window_year_peak_memory: %s KiB with %s points open (%s KiB before reading)\n",
                    figures[2].constData(), figures[0].constData(), figures[1].constData());
    else
        std::printf("chart_window_year_peak_memory: the window process failed\n");
    return 0;
}
