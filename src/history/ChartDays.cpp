#include "history/ChartDays.h"

#include "data/LogReader.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace {

// One log file of the period: as looked at, its days (all of them), why it could not be read.
struct TFileDays {
    TLogFileStamp Stamp;
    TDayCache::TDays Cached;
    std::vector<TDaySummary> Read;
    QStringList Notes;
    bool ReadThrough = false;
};

// Reads the file whole and reduces it to its days; keeps them when the file may be kept and
// was not changed meanwhile (a line appended while it was read is then read again next time).
void ReadFileDays(TFileDays& file, const QDate& today, TDayCache& cache)
{
    constexpr qint64 Always = std::numeric_limits<qint64>::min(), Never = std::numeric_limits<qint64>::max();
    const TLogData data = ReadLogFiles({file.Stamp.Path}, Always, Never);
    file.Notes = data.Notes;
    if (data.FilesRead != 1)
        return;
    file.ReadThrough = true;
    file.Read = SummarizeDays(data.Points, Always, Never);
    if (MayKeepDays(file.Stamp, today) && StampLogFile(file.Stamp.Path, file.Stamp.Zone) == file.Stamp)
        cache.Keep(file.Stamp, file.Read);
}

} // namespace

TChartDays ReadChartDays(const QString& folder, const QDate& from, const QDate& to, const QDate& today,
                         TDayCache& cache)
{
    const QStringList paths = LogFilesFor(folder, from, to);
    const QByteArray zone = LocalZoneId();
    std::vector<TFileDays> files(size_t(paths.size()));
    std::vector<size_t> missing;
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].Stamp = StampLogFile(paths[qsizetype(i)], zone);
        files[i].Cached = cache.Find(files[i].Stamp);
        if (!files[i].Cached)
            missing.push_back(i);
    }

    // The files the cache lacks, side by side (one thread per core), as ReadLogFolder reads them.
    if (!missing.empty()) {
        std::atomic<size_t> next{0};
        QThreadPool pool;
        const int workers = int(std::min<size_t>(missing.size(), size_t(std::max(1, QThread::idealThreadCount()))));
        pool.setMaxThreadCount(workers);
        // What a worker throws (a failed allocation) stays out of the pool: the first is thrown
        // again here, once every worker has stopped, and the others take no further file.
        std::mutex failedMutex;
        std::exception_ptr failed;
        for (int w = 0; w < workers; ++w)
            pool.start([&] {
                try {
                    for (size_t m = next++; m < missing.size(); m = next++)
                        ReadFileDays(files[missing[m]], today, cache);
                } catch (...) {
                    const std::lock_guard lock(failedMutex);
                    if (!failed)
                        failed = std::current_exception();
                    next = missing.size();
                }
            });
        pool.waitForDone();
        if (failed)
            std::rethrow_exception(failed);
    }

    TChartDays result;
    std::vector<std::vector<TDaySummary>> sources;
    sources.reserve(files.size());
    auto inPeriod = [&](const TDaySummary& day) { return day.Day >= from && day.Day <= to; };
    for (TFileDays& file : files) {
        result.Notes << file.Notes;
        const std::vector<TDaySummary>* days = nullptr;
        if (file.Cached) {
            ++result.FilesFromCache;
            days = file.Cached.get();
        } else if (file.ReadThrough) {
            ++result.FilesRead;
            days = &file.Read;
        } else {
            continue;
        }
        std::vector<TDaySummary>& source = sources.emplace_back();
        std::copy_if(days->begin(), days->end(), std::back_inserter(source), inPeriod);
    }
    result.Days = MergeDays(sources);
    return result;
}
