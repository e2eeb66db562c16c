#include "chart/ChartCommand.h"

#include "chart/ChartCanvas.h"
#include "chart/ChartPeriod.h"
#include "chart/ChartPicture.h"
#include "data/LogReader.h"
#include "data/ProgramPaths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>
#include <qcustomplot.h>

namespace {

constexpr int PictureWidth = 1200;
constexpr int PictureHeight = 600;

} // namespace

std::optional<QDate> ParseChartDate(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!form.match(text).hasMatch())
        return std::nullopt;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return std::nullopt;
    return date;
}

int RunChartCommand(const QString& file, const QDate& from, const QDate& to, const QString& logFolder,
                    QTextStream* errors)
{
    QTextStream standardError(stderr);
    QTextStream& err = errors ? *errors : standardError;
    auto fail = [&](const QString& message) {
        err << "vornmeter --chart: " << message << "\n" << Qt::flush;
        return 1;
    };

    const QDate last = to.isValid() ? to : QDate::currentDate();
    const QDate first = from.isValid() ? from : last;
    if (first > last)
        return fail(QStringLiteral("the period starts (%1) after it ends (%2)")
                        .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate)));
    if (!IsChartPictureName(file))
        return fail(QStringLiteral("%1: give the picture's name ending in .png or .pdf").arg(file));

    const QString folder = logFolder.isEmpty()
                               ? ChooseProgramPaths(ProgramPlaceOf(QCoreApplication::applicationFilePath())).LogFolder
                               : logFolder;
    TLogData data = ReadLogFolder(folder, first, last);
    for (const QString& note : data.FNotes)
        err << "vornmeter --chart: " << note << "\n";
    err.flush();

    QCustomPlot plot;
    plot.resize(PictureWidth, PictureHeight);
    plot.plotLayout()->insertRow(0);
    TChartPeriod period{TPeriodKind::Everything, first, last};
    plot.plotLayout()->addElement(
        0, 0, new QCPTextElement(&plot, QStringLiteral("Vorn meter Graph  ") + PeriodTitle(period)));
    TChartCanvas canvas(&plot);
    plot.replot(); // lays out the axis rect, whose width the reduction uses
    canvas.SetData(std::move(data.FPoints), DayStartMSecs(first), DayStartMSecs(last.addDays(1)));

    const QString failure = SaveChartPicture(plot, file, PictureWidth, PictureHeight);
    if (!failure.isEmpty())
        return fail(QStringLiteral("%1: %2").arg(file, failure));
    return 0;
}
