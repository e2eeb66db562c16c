#include "chart/ChartCommand.h"

#include "chart/ChartCanvas.h"
#include "chart/ChartPicture.h"
#include "data/ChannelNames.h"
#include "data/IniFile.h"
#include "data/LogReader.h"
#include "data/ProgramPaths.h"
#include "data/SettingsKeys.h"
#include "history/ChartPeriod.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTextStream>
#include <qcustomplot.h>

namespace {

constexpr int PictureWidth = 1200;
constexpr int PictureHeight = 600;
constexpr int WrongArgumentsExit = 2; // as the command line's own mistakes

// The thresholds the window draws for the settings file: while the output mode and the
// automatic switching are both on. Values as the window's fields hold them (0 to 100).
std::optional<TChartThresholds> ThresholdsOf(const QString& settingsFile)
{
    if (settingsFile.isEmpty() || !QFileInfo::exists(settingsFile))
        return std::nullopt;
    const TIniFile settings(settingsFile);
    if (!settings.ReadBool(Settings::Section, Settings::IO.Name, Settings::IO.BoolDefault())
        || !settings.ReadBool(Settings::Section, Settings::Auto.Name, Settings::Auto.BoolDefault()))
        return std::nullopt;
    auto degrees = [&](const TSettingKey& key) {
        return double(std::clamp(settings.ReadInteger(Settings::Section, key.Name, key.IntegerDefault), 0, 100));
    };
    return TChartThresholds{degrees(Settings::Temp1), degrees(Settings::Temp2)};
}

QString PeriodText(const QDate& first, const QDate& last)
{
    return first == last ? first.toString(Qt::ISODate)
                         : QStringLiteral("%1 to %2").arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
}

} // namespace

int RunChartCommand(const TChartRequest& request)
{
    QTextStream standardError(stderr);
    QTextStream& err = request.Errors ? *request.Errors : standardError;
    auto say = [&](const QString& message) { err << "vornmeter --chart: " << message << "\n" << Qt::flush; };
    auto fail = [&](const QString& message, int status) {
        say(message);
        return status;
    };

    const QDate last = request.To.isValid() ? request.To : QDate::currentDate();
    const QDate first = request.From.isValid() ? request.From : last;
    if (first > last)
        return fail(QStringLiteral("the period starts (%1) after it ends (%2)")
                        .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate)),
                    WrongArgumentsExit);
    if (!IsChartPictureName(request.File))
        return fail(QStringLiteral("%1: %2").arg(request.File, PictureFailureText(TPictureFailure::WrongName)),
                    WrongArgumentsExit);

    const TProgramPaths own = ChooseProgramPaths(ProgramPlaceOf(QCoreApplication::applicationFilePath()));
    const QString folder = request.LogFolder.isEmpty() ? own.LogFolder : request.LogFolder;
    if (!QFileInfo(folder).isDir())
        return fail(QStringLiteral("the log folder %1 does not exist").arg(QDir::toNativeSeparators(folder)), 1);
    const QString settingsFile = !request.SettingsFile.isEmpty()
                                     ? request.SettingsFile
                                     : (request.LogFolder.isEmpty() ? own.SettingsFile : QString());

    TLogData data = ReadLogFolder(folder, first, last);
    for (const QString& note : data.Notes)
        say(note);
    if (data.Points.empty())
        say(QStringLiteral("no measurements in %1 for %2 (%3 log files read); the chart says so")
                .arg(QDir::toNativeSeparators(folder), PeriodText(first, last))
                .arg(data.FilesRead));

    QCustomPlot plot;
    plot.resize(PictureWidth, PictureHeight);
    plot.plotLayout()->insertRow(0);
    TChartPeriod period{TPeriodKind::Everything, first, last};
    plot.plotLayout()->addElement(
        0, 0, new QCPTextElement(&plot, QStringLiteral("Vorn meter Graph  ") + PeriodTitle(period)));
    TChartCanvas canvas(&plot);
    plot.replot(); // lays out the axis rect, whose width the reduction uses
    canvas.SetThresholds(ThresholdsOf(settingsFile));
    // The legend names the channels as the program does; without a settings file "CH1"..
    if (!settingsFile.isEmpty())
        canvas.SetChannelNames(LoadChannelNames(TIniFile(settingsFile)));
    canvas.SetData(std::move(data.Points), DayStartMSecs(first), DayStartMSecs(last.addDays(1)));

    const TPictureFailure failure = SaveChartPicture(plot, request.File, PictureWidth, PictureHeight);
    if (failure != TPictureFailure::None)
        return fail(QStringLiteral("%1: %2").arg(request.File, PictureFailureText(failure)), 1);
    return 0;
}
