#pragma once
// The chart command: draws the chart of the measurement logs for a period into a picture file,
// without a window (for scripts and web pages, such as a daily job that publishes the day's
// chart). Needs a QApplication; the offscreen platform does, so no display is needed.

#include <QDate>
#include <QString>

class QTextStream;

// What to draw, and where.
struct TChartRequest {
    QString File; // the picture: PNG, or PDF when the name ends in ".pdf"
    QDate From;   // the first day; invalid: the same as To
    QDate To;     // the last day (inclusive); invalid: today
    // The folder of the logs (such as one copied from another machine); empty: the program's
    // own log folder (ProgramPaths).
    QString LogFolder;
    // The settings file whose thresholds are drawn, as the window draws them (while automatic
    // switching is on), and whose channel names the legend shows; empty: the program's own. With
    // LogFolder given, none unless named here.
    QString SettingsFile;
    QTextStream* Errors = nullptr; // where messages go; null: standard error
};

// Draws the chart of the request's days into its file. The picture is written to a temporary
// file beside it and renamed over it once complete, so a reader never sees half a picture and a
// failure leaves no file. A period without measurements gives a chart that says so, and a line
// on Errors naming the folder and the period read. Files of the log folder that cannot be read
// are skipped with a note on Errors.
// Returns 0 on success; 2 for a picture name that is neither .png nor .pdf or a period that
// ends before it starts (as the command line's other mistakes); 1 after a message naming the
// reason otherwise (a missing log folder, a picture that cannot be written).
int RunChartCommand(const TChartRequest& request);
