#pragma once
// The measurement log: a CSV text file, one per start-up day, to which each line is appended.
//
// Lines are byte strings ended by CR LF. A message beginning with "#" is written as it is (a
// comment line); any other is written behind the stamp "yyyy/MM/dd hh:mm:ss," of the local time.
// Writing never reports a failure: a line that cannot be written is lost, and the next call tries
// again from the beginning.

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
// keeps writing into the file of the day it started.
void SetLogFileName(const QString& fileName);

// The stamp in front of an ordinary line, with fixed separators whatever the locale:
// 2024/05/01 13:05:09,
QByteArray LogStamp(const QDateTime& localTime);

// The bytes of one log line, CR LF included, or the empty text for an empty message.
QByteArray LogLine(const QByteArray& message, const QDateTime& localTime);

// Appends one line to LogFileName in a single write (a reader never sees half a line). An empty
// message writes nothing. Every failure is silent to the caller (the observer below hears of it).
// Never waits: a FIFO without a reader in the log's place loses the line at once. A line only
// partly written (a full disk) is cut off again (ShortWriteCutBack) and counts as lost. A log file
// that root creates in a folder belonging to a user goes to that user (data/FileOwner.h).
void WriteLog(const QByteArray& message);

// Told after every line WriteLog tried (not for an empty message, nor before the name is set):
// error is 0 when the line was written whole, else the errno that lost it (ENOSPC for a line
// only partly written). Whatever it throws is dropped.
using TLogWriteObserver = std::function<void(int error)>;
// Sets the one observer; {} for none.
void SetLogWriteObserver(TLogWriteObserver observer);

// Where to cut a log file back after an appending write took only `written` bytes of a line and
// left the write position at endOfWrite: to endOfWrite - written, the size before the line; but
// only for a regular file, and only while the file's size (sizeNow) is still endOfWrite. When
// another program appended behind the part line, nothing is cut, which would take its line too.
std::optional<off_t> ShortWriteCutBack(bool regularFile, off_t sizeNow, off_t endOfWrite, qint64 written);
