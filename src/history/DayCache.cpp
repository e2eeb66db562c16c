#include "history/DayCache.h"

#include "data/LogReader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>
#include <algorithm>

TLogFileStamp StampLogFile(const QString& path, const QByteArray& zone)
{
    TLogFileStamp stamp;
    stamp.Path = path;
    stamp.Zone = zone;
    const QFileInfo info(path);
    if (!info.isFile())
        return stamp;
    stamp.Size = info.size();
    stamp.ModifiedMSecs = info.lastModified().toMSecsSinceEpoch();
    return stamp;
}

QByteArray LocalZoneId()
{
    return QTimeZone::systemTimeZoneId();
}

bool MayKeepDays(const TLogFileStamp& stamp, const QDate& today)
{
    const QDate started = LogFileDate(QFileInfo(stamp.Path).fileName());
    return stamp.Size >= 0 && started.isValid() && started < today;
}

namespace {

// What a file's entry counts against the bound: its days, and at least one (a log of comments
// only still takes room).
qsizetype Weight(size_t days)
{
    return std::max<qsizetype>(1, qsizetype(days));
}

} // namespace

TDayCache::TDayCache(qsizetype maxDays) : FMaxDays(std::max<qsizetype>(1, maxDays)) {}

TDayCache::TDays TDayCache::Find(const TLogFileStamp& stamp)
{
    const std::lock_guard lock(FMutex);
    const auto found = FByPath.constFind(stamp.Path);
    if (found == FByPath.constEnd() || (*found)->Stamp != stamp)
        return nullptr;
    FOrder.splice(FOrder.begin(), FOrder, *found); // iterators stay valid
    return FOrder.front().Days;
}

void TDayCache::Keep(const TLogFileStamp& stamp, std::vector<TDaySummary> days)
{
    const qsizetype count = Weight(days.size());
    auto kept = std::make_shared<const std::vector<TDaySummary>>(std::move(days)); // made outside the lock
    const std::lock_guard lock(FMutex);
    if (const auto found = FByPath.constFind(stamp.Path); found != FByPath.constEnd())
        Drop(*found);
    if (count > FMaxDays)
        return;
    while (FDays + count > FMaxDays && !FOrder.empty())
        Drop(std::prev(FOrder.end()));
    FOrder.push_front({stamp, std::move(kept)});
    FByPath.insert(stamp.Path, FOrder.begin());
    FDays += count;
}

void TDayCache::Drop(TOrder::iterator entry)
{
    FDays -= Weight(entry->Days->size());
    FByPath.remove(entry->Stamp.Path);
    FOrder.erase(entry);
}

qsizetype TDayCache::Files() const
{
    const std::lock_guard lock(FMutex);
    return FOrder.size();
}

qsizetype TDayCache::Days() const
{
    const std::lock_guard lock(FMutex);
    return FDays;
}
