#pragma once
// Errors without a window: where the window would show an error box, a logger running without
// one (--headless) writes the same text as one line on standard error, behind the local time, and
// goes on as after a closed box. A service manager's journal keeps the lines.
//
// Where standard error is the journal itself (systemd connects it and names it in JOURNAL_STREAM
// as "device:inode"), a line starts with its priority the way journald reads it ("<3>" an error,
// "<4>" a warning, "<6>" information) instead of the time, which the journal stamps itself; so
// journalctl -p warning picks the failures. On a terminal or in a file, lines are as ever.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <sys/types.h>

// A line's priority, by syslog's numbers (what journald reads in front of a line).
enum class TPriority { Error = 3, Warning = 4, Info = 6 };

// "2026-05-01 13:05:09 " + message + "\n": the message's own line breaks become blanks, so that
// one error is always one line.
QByteArray ErrorLine(const QDateTime& localTime, const QString& message);

// The line as the journal takes it: "<4>" + message + "\n", line breaks made blanks as above.
QByteArray JournalLine(TPriority priority, const QString& message);

// Whether JOURNAL_STREAM ("device:inode", both decimal) names the file whose device and inode
// are given: systemd's sign that a descriptor is its journal stream. False for anything else.
bool NamesJournalStream(const QByteArray& journalStream, dev_t device, ino_t inode);

// Whether standard error is the journal now (JOURNAL_STREAM against fstat of descriptor 2).
bool StandardErrorIsJournal();

// One line on standard error in one write: JournalLine(priority, message) when standard error is
// the journal, else ErrorLine(now, message). A failed write (standard error closed) loses the
// line, as a box nobody sees would. For every line of the logger without a window.
void WriteServiceLine(TPriority priority, const QString& message);

// From now on ShowError (logger/ErrorChannel.h) writes its message with WriteServiceLine instead of
// opening a box: as an error, or at the priority of the innermost TLinePriority alive.
void ShowErrorsOnStandardError();

// While it lives, ShowError's lines on standard error take this priority: for news told through
// the error presenter that is no error (a failure that is over).
class TLinePriority {
public:
    explicit TLinePriority(TPriority priority);
    ~TLinePriority();
    TLinePriority(const TLinePriority&) = delete;
    TLinePriority& operator=(const TLinePriority&) = delete;

private:
    TPriority FPrevious;
};
