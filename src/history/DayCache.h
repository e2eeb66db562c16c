#pragma once
// TDayCache: the days of finished logs kept in memory, so that a month or a year is drawn again
// without reading its logs again. A day that is over never changes, but its log may: a run that
// went on past midnight still appends to the file it started, and a file may be replaced (copied
// in from another machine). So each file's days are kept under what the file was when it was
// read, its size and its last modification (TLogFileStamp), and are used only while the file
// still is so; today's log is never kept (MayKeepDays). Bounded: the files used least recently
// are dropped when the days kept pass the bound.
//
// Thread-safe: readings run on threads of their own. One mutex, held only to look up or store an
// entry (never while a file is read); two readings that miss the same file both read it.

#include "history/DaySummary.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

// What a log file is as looked at: its path, its size and its last modification (milliseconds
// since the epoch), and the local time zone its days were counted in (another zone puts the
// stamps and the midnights elsewhere). Size -1: the file could not be looked at.
struct TLogFileStamp {
    QString Path;
    qint64 Size = -1;
    qint64 ModifiedMSecs = 0;
    QByteArray Zone;

    bool operator==(const TLogFileStamp&) const = default;
};

// The file's stamp now, in the local zone `zone` (LocalZoneId).
TLogFileStamp StampLogFile(const QString& path, const QByteArray& zone);
// The local time zone's name now (it follows TZ).
QByteArray LocalZoneId();

// Whether a log's days may be kept, looked at on `today`: it could be looked at, and it is not
// today's log nor a later day's (by the start-up date in its name, LogFileDate). Today's log grows
// with every measurement, so keeping it would only push older days out.
bool MayKeepDays(const TLogFileStamp& stamp, const QDate& today);

class TDayCache {
public:
    using TDays = std::shared_ptr<const std::vector<TDaySummary>>;

    // About eleven years of daily logs, some 600 KB.
    static constexpr qsizetype DefaultMaxDays = 4000;

    // maxDays: the most days kept over all files (at least 1), each file counting at least one.
    explicit TDayCache(qsizetype maxDays = DefaultMaxDays);

    // The days kept for the file as stamped: null when none are, or the file was another size,
    // modified at another time or counted in another zone when they were kept. A hit makes the
    // file the one used most recently.
    TDays Find(const TLogFileStamp& stamp);

    // Keeps a file's days (all of its days, in day order) as read while the file was as stamped,
    // in place of what was kept for its path. Files used least recently are dropped until the
    // days kept are within the bound; a file of more days than the bound is not kept at all.
    void Keep(const TLogFileStamp& stamp, std::vector<TDaySummary> days);

    // How many files are kept, and how many days they count against the bound.
    qsizetype Files() const;
    qsizetype Days() const;

private:
    struct TEntry {
        TLogFileStamp Stamp;
        TDays Days;
    };
    using TOrder = std::list<TEntry>; // the most recently used first

    void Drop(TOrder::iterator entry);

    const qsizetype FMaxDays;
    mutable std::mutex FMutex;
    TOrder FOrder;
    QHash<QString, TOrder::iterator> FByPath;
    qsizetype FDays = 0;
};
