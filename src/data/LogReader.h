#pragma once
// Reads the measurement logs back as points for the chart.
//
// A measurement line is "yyyy/MM/dd HH:mm:ss," followed by the instrument's reply; channel n is
// the reply's n-th comma-separated field. Each line counts by its own stamp, not by the file it
// is in: a run past midnight keeps writing into the file of the day it started, and two starts
// on one day share a file. Everything here is Qt Core only, with no widgets and no window thread:
// the chart window runs ReadLogFolder on a worker thread.

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

inline constexpr int LogChannels = 4;

// One measurement line.
struct TLogPoint {
    qint64 FTime = 0; // milliseconds since the epoch: the line's stamp read as local time
    // The channels' values; NaN where the line has no number for that channel.
    std::array<float, LogChannels> FValues{
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    bool FNewSegment = false; // no line joins this point to the one before it

    QDateTime Time() const { return QDateTime::fromMSecsSinceEpoch(FTime); }
    bool HasValue(int channel) const { return !std::isnan(FValues[static_cast<size_t>(channel)]); }
};

// What a reading found: the points in time order, and notes on files that could not be read.
struct TLogData {
    std::vector<TLogPoint> FPoints;
    QStringList FNotes;
};

// Local date and time of a stamp to milliseconds since the epoch. Converting one QDateTime per
// line costs more than reading the line, so each local hour is converted once and the minutes
// and seconds are added to it.
class TLocalTimeCache {
public:
    qint64 ToMSecs(const QDate& date, int hour, int minute, int second);

private:
    QHash<qint64, qint64> FHours; // Julian day * 24 + hour -> that local hour's milliseconds
    qint64 FLastKey = -1;         // the hour asked for last (lines come in runs of one hour)
    qint64 FLastHour = 0;
};

// Parses log text line by line. Text may come in chunks cut anywhere: a line is taken once its
// LF has arrived; what follows the last LF waits for the next chunk. A line is one of:
//   - a comment ("#" first): no point; the next point starts a new segment (going online, or a
//     note that the port was lost, stands between the two runs of measurements);
//   - a stamped line with at least one channel that is a number: a point;
//   - anything else (a diagnostic line, a broken stamp, a line of no numbers): skipped.
// A line longer than MaxLineBytes is skipped whole, so a file without line ends costs bounded
// memory.
class TLogParser {
public:
    static constexpr qsizetype MaxLineBytes = 4096;

    explicit TLogParser(std::vector<TLogPoint>& points, TLocalTimeCache& times);

    // The next point starts a new segment (a new file: another run of the program).
    void BreakSegment() { FBreakPending = true; }
    // The next point continues the segment before it (following a log as it grows).
    void ContinueSegment() { FBreakPending = false; }
    void Feed(QByteArrayView chunk);
    // The end of a file: a half line there is a line still being written, and is dropped.
    void Finish();

private:
    void TakeLine(QByteArrayView line);

    std::vector<TLogPoint>& FPoints;
    TLocalTimeCache& FTimes;
    QByteArray FPartial;    // the start of a line whose LF has not arrived yet
    bool FOverlong = false; // the current line passed MaxLineBytes: skip to its LF
    bool FBreakPending = true;
};

// One line's point, or nothing (see TLogParser). The line comes without its LF; a CR before it
// and blanks around the numbers are allowed.
std::optional<TLogPoint> ParseLogLine(QByteArrayView line, TLocalTimeCache& times);

// A channel field as a number: blanks and CRs around, an optional sign, digits with an optional
// "." and fraction, an optional exponent; "." is the decimal separator whatever the locale.
std::optional<float> ParseLogNumber(QByteArrayView field);

// The start-up date in a log's file name "vornYYMMDD.csv" (years 2000 to 2099), or an invalid
// date for any other name.
QDate LogFileDate(const QString& fileName);

// Marks a new segment where a gap is much longer than the spacing around it: more than
// GapFactor times the longest of the (up to two) spacings just before and just after it. The program logs at
// a fixed interval, so such a gap is time in which nothing was measured (the computer slept,
// the instrument stopped answering) and no line should be drawn across it; a change of the
// interval, a measurement by hand between two ticks or a single missed reply break nothing.
inline constexpr double GapFactor = 3.0;
void MarkGapBreaks(std::vector<TLogPoint>& points);

// Progress and cancelling of a long reading.
struct TReadControl {
    const std::atomic<bool>* FCancel = nullptr;                   // set from another thread: stop soon
    std::function<void(int filesDone, int filesTotal)> FProgress; // called on the reading thread
    // A log still being written, read only up to this many bytes (its later lines are followed
    // by whoever watches it); none when empty.
    QString FGrowingFile;
    qint64 FGrowingFileBytes = 0;
};

// The log files of a folder that may hold lines from [from, to] (dates inclusive), oldest first:
// every "vornYYMMDD.csv" started on or before `to`. One started before `from` is kept only when
// its last stamped line is on or after `from` (a run that went on past the day it started).
QStringList LogFilesFor(const QString& folder, const QDate& from, const QDate& to);

// Every point of the folder's logs stamped within the local days [from, to], in time order,
// with segment breaks (comments, files, gaps). A file that cannot be read is skipped with a
// note. Files are read in chunks of bounded size, several files at once on a thread pool of the
// reading's own (progress is reported on the calling thread). A cancelled reading returns
// early with part of the points.
TLogData ReadLogFolder(const QString& folder, const QDate& from, const QDate& to, const TReadControl& control = {});

// The same for a list of files and a time range [fromMSecs, toMSecs).
TLogData ReadLogFiles(const QStringList& files, qint64 fromMSecs, qint64 toMSecs, const TReadControl& control = {});

// The local start of a day, in milliseconds since the epoch.
qint64 DayStartMSecs(const QDate& day);
