#pragma once
// The measurement log: a CSV text file, one per start-up day, to which each line is appended.
//
// Lines are byte strings ended by CR LF. A message beginning with "#" is written as it is (a
// comment line); any other is written behind the stamp "yyyy/MM/dd hh:mm:ss," of the local time.
// Writing never reports a failure: a line that cannot be written is lost, and the next call tries
// again from the beginning. The first line written after lost ones is preceded by a comment line
// that says how many were lost and when (LostLinesLogLine).
//
// Durability: WriteLog returns only once its line is on the disk (fdatasync), and a day's log it
// has just made has its folder synced too, so whatever the caller reports after it (the status
// line, the export files, the publishers) is in the log even after a power cut. A cut during a
// write leaves at most that one line torn at the end of the file, a line nobody was told of; the
// log's reader skips it (data/LogReader.h).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <sys/types.h>

// The full path of the day's log, fixed once at start-up (SetLogFileName).
extern QString LogFileName;

// "<folder>/vorn<yymmdd>.csv" for the given start-up date.
QString MakeLogFileName(const QString& folder, const QDate& startDate);

// Fixes the log's name for this run. The name is never recomputed: a run that passes midnight
// keeps writing into the file of the day it started. Forgets the lines lost so far.
void SetLogFileName(const QString& fileName);

// The stamp in front of an ordinary line, with fixed separators whatever the locale:
// 2024/05/01 13:05:09,
QByteArray LogStamp(const QDateTime& localTime);

// The bytes of one log line, CR LF included, or the empty text for an empty message.
QByteArray LogLine(const QByteArray& message, const QDateTime& localTime);

// Appends one line to LogFileName in a single write (a reader never sees half a line) and syncs
// it to the disk (fdatasync) before it returns; a file it creates has its folder synced once as
// well. After lost lines the same write puts LostLinesLogLine in front of the line. An empty
// message writes nothing. Every failure is silent to the caller (the observer below hears of it).
// A failed sync counts as a lost line and takes the line back out of the file (as a part line,
// below), so that the comment that later counts it as lost is true; a log in the place of
// something that cannot be synced (a FIFO, a device) is written without one.
// Never waits: a FIFO without a reader in the log's place loses the line at once. A line only
// partly written (a full disk) is cut off again (ShortWriteCutBack) and counts as lost. A log file
// that root creates in a folder belonging to a user goes to that user (data/FileOwner.h).
void WriteLog(const QByteArray& message);
// The same, stamped with localTime (a measurement's own time, shown elsewhere as well).
void WriteLog(const QByteArray& message, const QDateTime& localTime);

// The same as WriteLog with localTime, but the caller goes on at once: done(error) is called once
// the line is on the disk or lost (error as the observer gets it, after the observer), from
// wherever the runner set by SetLogSyncThenRunner delivers it; without a runner, before
// WriteLogThen returns. An empty message, or no log name yet, calls done(0) at once.
// Lines written meanwhile (WriteLog) go behind it in the file; a pending line whose sync fails
// is taken back only while nothing was appended behind it.
void WriteLogThen(const QByteArray& message, const QDateTime& localTime, std::function<void(int error)> done);

// Where WriteLog's sync runs: the runner is given the sync (fdatasync of the line, and of the
// folder of a day's new file) and gives back its result (0 or an errno). Without one it runs in
// WriteLog's own thread; the logger runs it on a thread of its own while its thread goes on
// handling events (logger/LogSync.h), so a slow card never stalls the window. Either way WriteLog
// returns only once the line is on the disk.
using TLogSyncRunner = std::function<int(const std::function<int()>& sync)>;
// Sets the one runner; {} for the sync in WriteLog's thread.
void SetLogSyncRunner(TLogSyncRunner runner);

// Where WriteLogThen's sync runs: the runner is given the sync, runs it (on another thread, say)
// and calls finish with its result on WriteLog's thread (finish must run on that thread: it
// updates the lost lines and tells the observer). A runner that drops finish (its owner went)
// loses nothing but the report: the line stays in the file and its descriptor is closed.
using TLogSyncThenRunner = std::function<void(std::function<int()> sync, std::function<void(int error)> finish)>;
// Sets the one runner; {} for the sync in WriteLogThen's own thread.
void SetLogSyncThenRunner(TLogSyncThenRunner runner);

// Told after every line WriteLog tried (not for an empty message, nor before the name is set):
// error is 0 when the line was written whole, else the errno that lost it (ENOSPC for a line
// only partly written). Whatever it throws is dropped.
using TLogWriteObserver = std::function<void(int error)>;
// Sets the one observer; {} for none.
void SetLogWriteObserver(TLogWriteObserver observer);

// The lines lost since the last one written (or since SetLogFileName): how many, the times of the
// first and the last. Count 0: none.
struct TLostLogLines {
    int Count = 0;
    QDateTime First;
    QDateTime Last;
};
TLostLogLines LostLogLines();

// The comment line that stands for lost lines once the log can be written again (no line end):
//   "# 1 line lost at 2024/05/01 13:05:09 (the log could not be written)"
//   "# 3 lines lost between 2024/05/01 13:05:09 and 2024/05/01 13:07:09 (the log could not be written)"
// Empty for a count of 0.
QByteArray LostLinesLogLine(const TLostLogLines& lost);

// Where to cut a log file back after an appending write took only `written` bytes of a line and
// left the write position at endOfWrite: to endOfWrite - written, the size before the line; but
// only for a regular file, and only while the file's size (sizeNow) is still endOfWrite. When
// another program appended behind the part line, nothing is cut, which would take its line too.
std::optional<off_t> ShortWriteCutBack(bool regularFile, off_t sizeNow, off_t endOfWrite, qint64 written);
