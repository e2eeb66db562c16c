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
    qint64 Time = 0; // milliseconds since the epoch: the line's stamp read as local time (TLocalTimes)
    // The channels' values; NaN where the line has no number for that channel.
    std::array<float, LogChannels> Values{
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    bool NewSegment = false; // a new run starts here (a going online, another file, the period's start)
    bool AfterGap = false;   // nothing was measured for long before this point (MarkGapBreaks)

    QDateTime LocalTime() const { return QDateTime::fromMSecsSinceEpoch(Time); }
    bool HasValue(int channel) const { return !std::isnan(Values[static_cast<size_t>(channel)]); }
    // No line joins this point to the one before it.
    bool Breaks() const { return NewSegment || AfterGap; }
};

// What a reading found: the points in time order, notes on files that could not be read, how
// many log files were read through and how many bytes read in all, and whether the reading was
// cancelled before its end.
struct TLogData {
    std::vector<TLogPoint> Points;
    QStringList Notes;
    int FilesRead = 0;
    qint64 BytesRead = 0;
    bool Cancelled = false;
    // Where the growing file's reading ended (TReadControl): the stamp placed last, for the
    // reading that follows the file from there on (TLocalTimes::ContinueAfter).
    std::optional<qint64> GrowingFileLastTime;
};

// Places the local stamps of one log in time. Stamps carry no offset from UTC, so where the
// clock changes this decides:
//   - a stamp in a repeated stretch (the clock set back, an hour or Lord Howe's half hour) is
//     its first pass, unless that would put it before the stamp placed last: then the clock
//     has gone back, and it is the second pass. Readings of the same lines thus agree whether
//     the file is read whole, in chunks, or followed as it grows (given the last stamp);
//   - a stamp in a skipped stretch (which no clock shows) is read with the offset before the
//     change, as if the clock had not changed yet.
// Converting a QDateTime per line costs more than reading the line, so each local hour's
// offsets are looked up once.
class TLocalTimes {
public:
    qint64 ToMSecs(const QDate& date, int hour, int minute, int second);
    // The stamps that follow come after this time (a log followed from where a reading ended).
    void ContinueAfter(qint64 lastTime) { FLastTime = lastTime; }
    std::optional<qint64> LastTime() const { return FLastTime; }

private:
    struct THourOffsets {
        int Before = 0; // seconds east of UTC well before the hour
        int After = 0;  // and well after it; they differ where the clock changes near it
    };
    THourOffsets OffsetsAround(qint64 hourKey, qint64 naiveHourMSecs);

    QHash<qint64, THourOffsets> FHours; // Julian day * 24 + hour -> its offsets
    qint64 FLastKey = -1;               // the hour asked for last (lines come in runs of one hour)
    THourOffsets FLastOffsets;
    std::optional<qint64> FLastTime; // the stamp placed last
};

// Parses log text line by line. Text may come in chunks cut anywhere: a line is taken once its
// LF has arrived; what follows the last LF waits for the next chunk. A line is one of:
//   - a comment ("#" first): no point; the next point starts a new segment (going online, or a
//     note that the port was lost, stands between the two runs of measurements);
//   - a line with "#" further on: a line torn at its end by a power cut, with the next run's
//     first line (a comment) written on behind it: no point, a new segment as after a comment;
//   - a stamped line with at least one channel that is a number: a point;
//   - anything else (a diagnostic line, a broken stamp, a line of no numbers): skipped.
// A line of more than MaxLineBytes bytes before its LF is skipped whole, however the text is
// cut into chunks, so a file without line ends costs bounded memory.
class TLogParser {
public:
    static constexpr qsizetype MaxLineBytes = 4096;

    explicit TLogParser(std::vector<TLogPoint>& points, TLocalTimes& times);

    // The next point starts a new segment (a new file: another run of the program).
    void BreakSegment() { FBreakPending = true; }
    // The next point continues the segment before it (following a log as it grows).
    void ContinueSegment() { FBreakPending = false; }
    void Feed(QByteArrayView chunk);
    // The end of a file: a half line there is a line still being written, and is dropped.
    void Finish();
    // Drops the half line waiting for its LF (the file was cut back to before it).
    void DropPartialLine();

private:
    void TakeLine(QByteArrayView line);

    std::vector<TLogPoint>& FPoints;
    TLocalTimes& FTimes;
    QByteArray FPartial;    // the start of a line whose LF has not arrived yet
    bool FOverlong = false; // the current line passed MaxLineBytes: skip to its LF
    bool FBreakPending = true;
};

// One line's point, or nothing (see TLogParser). The line comes without its LF; the CRs before
// it are the line's end. A channel field is a number by the instrument's grammar
// (ParseReplyNumber: the reply is logged as it came) whose value a float can hold.
std::optional<TLogPoint> ParseLogLine(QByteArrayView line, TLocalTimes& times);

// The start-up date in a log's file name "vornYYMMDD.csv" (years 2000 to 2099), or an invalid
// date for any other name.
QDate LogFileDate(const QString& fileName);

// The rule for gaps: sets AfterGap on the points from `first` on where the time since the point
// before is much longer than the spacing around it: more than GapFactor times the longest of the
// (up to two) spacings just before and just after it, within the run (NewSegment ends a run).
// The program logs at a fixed interval, so such a gap is time in which nothing was measured (the
// computer slept, the instrument stopped answering) and no line should be drawn across it; a
// change of the interval, a measurement by hand between two ticks or a single missed reply break
// nothing. A point's mark depends on the two points after it: whoever appends points calls this
// again from three points before the first new one (GapRecheckFrom), so that a chart followed
// live ends up as a reading of the same lines would draw it.
// A gap is also longer than ShortestGapMSecs: measurements by hand seconds apart make the
// spacing around tiny, and a tick after them is no gap (nor is one missed reply at the shortest
// interval, a minute).
inline constexpr double GapFactor = 3.0;
inline constexpr qint64 ShortestGapMSecs = 2 * 60 * 1000;
void MarkGapBreaks(std::vector<TLogPoint>& points, size_t first = 0);
inline size_t GapRecheckFrom(size_t firstNew)
{
    return firstNew > 2 ? firstNew - 2 : 0;
}

// Progress and cancelling of a long reading.
struct TReadControl {
    const std::atomic<bool>* Cancel = nullptr; // set from another thread: stop before the next file or chunk
    std::function<void(int filesDone, int filesTotal)> Progress; // called on the reading's calling thread
    // A log still being written, read only up to this many bytes (its later lines are followed
    // by whoever watches it); none when empty.
    QString GrowingFile;
    qint64 GrowingFileBytes = 0;
};

// The log files of a folder that may hold lines from [from, to] (dates inclusive), oldest first:
// every "vornYYMMDD.csv" started on or before `to`. One started before `from` is kept only when
// its last stamped line is on or after `from` (a run that went on past the day it started).
QStringList LogFilesFor(const QString& folder, const QDate& from, const QDate& to);

// Every point of the folder's logs stamped within the local days [from, to], in time order,
// with segment breaks (comments, files) and gap marks. A file that cannot be read is skipped
// with a note. Files are read in chunks of bounded size, several files at once on a thread pool
// of the reading's own (progress is reported on the calling thread, once per file read through).
// A cancelled reading opens no further file and reads no further chunk: it returns soon, with
// Cancelled set and part of the points.
TLogData ReadLogFolder(const QString& folder, const QDate& from, const QDate& to, const TReadControl& control = {});

// The same for a list of files and a time range [fromMSecs, toMSecs).
TLogData ReadLogFiles(const QStringList& files, qint64 fromMSecs, qint64 toMSecs, const TReadControl& control = {});

// The local start of a day, in milliseconds since the epoch.
qint64 DayStartMSecs(const QDate& day);
