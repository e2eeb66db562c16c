#pragma once
// The chart command: draws the chart of the measurement logs for a period into a picture file,
// without a window (for scripts and web pages, such as a daily job that publishes the day's
// chart). Needs a QApplication; the offscreen platform does, so no display is needed.

#include <QDate>
#include <QString>
#include <optional>

class QTextStream;

// A date of the command line, "YYYY-MM-DD" exactly, or nothing when it is no such date.
std::optional<QDate> ParseChartDate(const QString& text);

// Draws the chart of the days [from, to] (inclusive; an invalid `to` is today, an invalid
// `from` is `to`) into `file`: PNG, or PDF when the name ends in ".pdf". The picture is written
// to a temporary file beside it and renamed over it once complete, so a reader never sees half
// a picture and a failure leaves no file. A period without measurements gives a chart that says
// so. Files of the log folder that cannot be read are skipped with a note on `errors`.
// logFolder: where the logs are; empty means the program's own log folder (ProgramPaths).
// errors: where messages go; null means standard error.
// Returns 0 on success; otherwise 1 after a message naming the file and the reason.
int RunChartCommand(const QString& file, const QDate& from, const QDate& to, const QString& logFolder = {},
                    QTextStream* errors = nullptr);
