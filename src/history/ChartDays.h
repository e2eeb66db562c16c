#pragma once
// A period's days for its daily bands (a month, a year: DrawsDailyBands), read from its logs
// through the day cache: a finished log's days come from the cache while the file is as it was
// when they were kept, every other log is read (as ReadLogFolder reads it) and reduced to its
// days, and those of a finished log are kept. The page draws a year from these without holding
// its points. Qt Core only; no window.

#include "history/DayCache.h"
#include "history/DaySummary.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <vector>

// What a reading of days found.
struct TChartDays {
    std::vector<TDaySummary> Days; // the period's days with points, in day order (MergeDays)
    QStringList Notes;             // the files that could not be read, as ReadLogFolder notes them
    int FilesRead = 0;             // log files read from the disk for this reading
    int FilesFromCache = 0;        // log files whose days the cache gave
};

// The days of the folder's logs within the local days [from, to] (both valid), the same days
// SummarizeDays gives for ReadLogFolder's points of that period. The logs are those of
// LogFilesFor; those the cache lacks are read side by side on a pool of the reading's own, and
// kept when MayKeepDays(today) allows and the file did not change while it was read. A file that
// cannot be read is skipped with a note and not kept. Blocks until done; call it off the
// logger's thread. Throws what reading a file threw (std::bad_alloc), after every worker stopped.
TChartDays ReadChartDays(const QString& folder, const QDate& from, const QDate& to, const QDate& today,
                         TDayCache& cache);
