// vorn-screenshots: renders the program's windows to PNG files so that they can be looked at
// without a desktop. scripts/screenshots runs it under Xvfb with a window manager; it works with
// QT_QPA_PLATFORM=offscreen as well (then without the window manager's frame).
//
// Usage: vorn-screenshots FOLDER
// Writes into FOLDER (created if missing):
//   main-narrow.png, main-wide.png            the main window at start, offline
//   main-wide-online.png, main-narrow-online.png  online with the simulated instrument, after a measurement
//   about-box.png                             the About box
//   export-dialog.png                         the export settings dialog, as the menu opens it
//   chart.png                                 the chart window on a week of simulated logs
// The settings file and the log of this run live in a temporary folder. Exit status 1 when a
// picture could not be written.

#include "VornSimulator.h"
#include "chart/ChartWindow.h"
#include "data/MeasurementLog.h"
#include "dialogs/AboutBox.h"
#include "dialogs/Artwork.h"
#include "dialogs/ExportFileDataForm.h"
#include "logger/EventGuard.h"
#include "widgets/Controls.h"
#include "widgets/Fonts.h"
#include "window/Form1.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <exception>
#include <functional>

namespace {

// Handles window events for ms milliseconds.
void Wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits (up to 5 s) until the window is on the screen, then a little longer for the window
// manager's frame and the first painting.
void WaitShown(QWidget* window)
{
    for (int i = 0; i < 50 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
        Wait(100);
    Wait(400);
}

class TCamera {
public:
    explicit TCamera(QString folder) : FFolder(std::move(folder)) {}

    // Saves the window as FFolder/name. On a real X server the picture is taken from the screen,
    // window manager's frame included; elsewhere the window renders itself.
    void Take(QWidget* window, const QString& name)
    {
        window->raise();
        window->activateWindow();
        WaitShown(window);
        QPixmap picture;
        if (QGuiApplication::platformName() == QLatin1String("xcb") && window->screen()) {
            const QRect frame = window->frameGeometry();
            picture = window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        } else {
            picture = window->grab();
        }
        const QString file = QDir(FFolder).filePath(name);
        if (!picture.isNull() && picture.save(file, "PNG")) {
            std::printf("%s (%d x %d)\n", qPrintable(file), picture.width(), picture.height());
        } else {
            std::fprintf(stderr, "vorn-screenshots: cannot write %s\n", qPrintable(file));
            FFailed = true;
        }
    }

    // Runs open (which shows dialog modally and returns when it is closed), takes the picture
    // while the dialog is open, then closes it.
    void TakeModal(QDialog* dialog, const QString& name, const std::function<void()>& open)
    {
        QTimer::singleShot(0, dialog, [this, dialog, name] {
            Take(dialog, name);
            dialog->reject();
        });
        RunGuarded(open);
    }

    bool Failed() const { return FFailed; }

private:
    QString FFolder;
    bool FFailed = false;
};

// The settings of the pictures: output mode on with automatic switching and thresholds, two
// channels exported, COM1 on the simulated instrument.
QByteArray SampleSettings(const std::string& terminal, const QDir& exports)
{
    return QByteArray("[Vorn meter]\r\nInterval=10\r\nCOM=COM1\r\nOptinView=0\r\nVornVer=1\r\nIO=1\r\n"
                      "Auto=1\r\nTemp1=28\r\nTemp1sw=0\r\nTemp2=20\r\nTemp2sw=1\r\n"
                      "CH1=1\r\nCH1FileName=")
           + QFile::encodeName(exports.filePath("CH1.txt"))
           + "\r\nCH2=1\r\nCH2FileName=" + QFile::encodeName(exports.filePath("CH2.txt"))
           + "\r\n[Ports]\r\nCOM1=" + QByteArray::fromStdString(terminal) + "\r\n";
}

// A week of logs up to now, as the program writes them: a measurement every five minutes, the
// days warm and the nights cool, a night without measurements (the computer was off) and, from
// the fifth day on, CH4 turned into the output terminal (three channels in the line).
void WriteSampleWeek(const QString& folder)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate first = now.date().addDays(-6);
    for (int d = 0; d < 7; ++d) {
        const QDate day = first.addDays(d);
        QByteArray text = LogLine("# Vorn meter Version0.05 with VORN-TM 1", {});
        for (int minute = 0; minute < 24 * 60; minute += 5) {
            const QDateTime time(day, QTime(minute / 60, minute % 60));
            if (time > now)
                break;
            if (d == 2 && minute >= 22 * 60)
                break; // switched off for the night
            if (d == 3 && minute < 6 * 60)
                continue;
            const double hour = minute / 60.0;
            const double daily = std::sin((hour - 9) * M_PI / 12);
            QByteArray reply;
            const int channels = d >= 4 ? 3 : 4;
            for (int channel = 0; channel < channels; ++channel) {
                const double value = 18 + 2.5 * channel + (5 - channel) * daily + 0.8 * std::sin(d * 1.7 + channel)
                                     + 0.15 * std::sin(minute * 0.37 + channel);
                reply += (channel ? "," : "") + QByteArray::number(value, 'f', 1);
            }
            text += LogLine(reply, time);
        }
        QFile file(MakeLogFileName(folder, day));
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
}

int Run(const QString& folder)
{
    QTemporaryDir home;
    if (!home.isValid() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "vorn-screenshots: cannot make the folders\n");
        return 1;
    }
    TVornSimulator instrument;
    const QString settingsFile = home.filePath(QStringLiteral("vornmeter.ini"));
    QFile settings(settingsFile);
    if (!settings.open(QIODevice::WriteOnly)
        || settings.write(SampleSettings(instrument.SlavePath(), QDir(home.path()))) < 0) {
        std::fprintf(stderr, "vorn-screenshots: cannot write %s\n", qPrintable(settingsFile));
        return 1;
    }
    settings.close();

    WriteSampleWeek(home.path());
    TCamera camera(folder);
    TForm1 form(TProgramPaths{settingsFile, home.path()});
    RunGuarded([&] { form.FormCreate(); });
    TAboutBox aboutBox(&form);
    TExportFileDataForm exportDialog(&form);
    form.AboutBox = &aboutBox;
    form.ExportFileDataForm = &exportDialog;
    form.show();

    camera.Take(&form, QStringLiteral("main-narrow.png"));
    form.BOpView->click();
    camera.Take(&form, QStringLiteral("main-wide.png"));

    RunGuarded([&] { form.BOnlineClick(); });
    camera.Take(&form, QStringLiteral("main-wide-online.png"));
    form.BOpView->click();
    camera.Take(&form, QStringLiteral("main-narrow-online.png"));

    camera.TakeModal(&aboutBox, QStringLiteral("about-box.png"), [&] { form.About1Click(); });
    camera.TakeModal(&exportDialog, QStringLiteral("export-dialog.png"), [&] { form.ExportTextData1Click(); });

    // The chart window, as the menu opens it, on the last seven days.
    form.ViewGraph1->trigger();
    TChartWindow* chart = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<TChartWindow*>(widget))
            chart = window;
    if (chart) {
        const QDate today = QDate::currentDate();
        chart->ShowPeriod({TPeriodKind::Week, today.addDays(-6), today});
        QDeadlineTimer deadline(10000);
        while (chart->Loading() && !deadline.hasExpired())
            Wait(50);
        camera.Take(chart, QStringLiteral("chart.png"));
        chart->close();
    } else {
        std::fprintf(stderr, "vorn-screenshots: View Graph opened no chart window\n");
        return 1;
    }

    form.close();
    return camera.Failed() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "Usage: vorn-screenshots FOLDER\n");
        return 2;
    }
    InstallFontSubstitutions();
    InstallProgramIcon();
    try {
        return Run(QString::fromLocal8Bit(argv[1]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vorn-screenshots: %s\n", error.what());
        return 1;
    }
}
