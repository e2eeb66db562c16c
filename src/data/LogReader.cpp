#include "data/LogReader.h"

#include "device/VornCommands.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <charconv>

namespace {

// Chunks in which files are read: large enough to cost few system calls, small enough to keep
// the memory of a reading bounded whatever the file's size.
constexpr qint64 ChunkBytes = 1 << 20;
// How much of a file's end is looked at for its last stamp.
constexpr qint64 TailBytes = 8192;
constexpr qint64 MSecsPerHour = 3600 * 1000;
constexpr qint64 UnixEpochJulianDay = 2440588; // 1970-01-01

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits at [pos, pos + count) of the line as a number, or -1.
int Digits(QByteArrayView line, qsizetype pos, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = line[pos + i];
        if (!IsDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The stamp "yyyy/MM/dd HH:mm:ss," at the start of a line.
struct TStamp {
    QDate Date;
    int Hour = 0, Minute = 0, Second = 0;
};

constexpr qsizetype StampBytes = 20; // the stamp with its comma

std::optional<TStamp> ParseStamp(QByteArrayView line)
{
    if (line.size() < StampBytes || line[4] != '/' || line[7] != '/' || line[10] != ' ' || line[13] != ':'
        || line[16] != ':' || line[19] != ',')
        return std::nullopt;
    const int year = Digits(line, 0, 4), month = Digits(line, 5, 2), day = Digits(line, 8, 2);
    const int hour = Digits(line, 11, 2), minute = Digits(line, 14, 2), second = Digits(line, 17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0
        || second > 59)
        return std::nullopt;
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return TStamp{date, hour, minute, second};
}

} // namespace

TLocalTimes::THourOffsets TLocalTimes::OffsetsAround(qint64 hourKey, qint64 naiveHourMSecs)
{
    if (hourKey == FLastKey)
        return FLastOffsets;
    auto found = FHours.constFind(hourKey);
    if (found == FHours.constEnd()) {
        // A day either side of the hour's UTC instant: every offset on Earth is within 14 hours,
        // and clocks change months apart, so any change touching this hour lies between the two.
        auto offsetAt = [](qint64 utcMSecs) {
            return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime).offsetFromUtc();
        };
        constexpr qint64 Day = qint64(24) * MSecsPerHour;
        found = FHours.insert(hourKey, THourOffsets{offsetAt(naiveHourMSecs - Day), offsetAt(naiveHourMSecs + Day)});
    }
    FLastKey = hourKey;
    FLastOffsets = *found;
    return FLastOffsets;
}

qint64 TLocalTimes::ToMSecs(const QDate& date, int hour, int minute, int second)
{
    // The stamp as if it were UTC; the local offset is then subtracted.
    const qint64 naiveHour = (date.toJulianDay() - UnixEpochJulianDay) * 24 * MSecsPerHour + hour * MSecsPerHour;
    const qint64 naive = naiveHour + (qint64(minute) * 60 + second) * 1000;
    const THourOffsets offsets = OffsetsAround(date.toJulianDay() * 24 + hour, naiveHour);
    qint64 placed = naive - offsets.Before * qint64(1000);
    if (offsets.Before != offsets.After) {
        // The clock changes near this hour: which offsets does this local time really have?
        auto offsetAt = [](qint64 utcMSecs) {
            return QDateTime::fromMSecsSinceEpoch(utcMSecs, Qt::LocalTime).offsetFromUtc();
        };
        const qint64 withBefore = naive - offsets.Before * qint64(1000);
        const qint64 withAfter = naive - offsets.After * qint64(1000);
        const bool beforeHolds = offsetAt(withBefore) == offsets.Before;
        const bool afterHolds = offsetAt(withAfter) == offsets.After;
        if (beforeHolds && afterHolds) {
            // Shown twice: the first pass, unless that goes back behind the stamp placed last.
            const qint64 firstPass = std::min(withBefore, withAfter), secondPass = std::max(withBefore, withAfter);
            placed = FLastTime && firstPass < *FLastTime ? secondPass : firstPass;
        } else if (afterHolds) {
            placed = withAfter;
        } // neither: a skipped time, read with the offset before the change
    }
    FLastTime = placed;
    return placed;
}

std::optional<TLogPoint> ParseLogLine(QByteArrayView line, TLocalTimes& times)
{
    while (line.endsWith('\r'))
        line.chop(1); // the line's end (CR LF), and the reply's own CR if it kept one
    const std::optional<TStamp> stamp = ParseStamp(line);
    if (!stamp)
        return std::nullopt;
    TLogPoint point;
    bool any = false;
    qsizetype start = StampBytes;
    for (int channel = 0; channel < LogChannels && start <= line.size(); ++channel) {
        qsizetype comma = line.indexOf(',', start);
        if (comma < 0)
            comma = line.size();
        const std::optional<double> value = ParseReplyNumber(line.sliced(start, comma - start));
        // A value beyond a float's range cannot be drawn: no value, as for a field of no number.
        if (value && std::isfinite(float(*value))) {
            point.Values[static_cast<size_t>(channel)] = float(*value);
            any = true;
        }
        start = comma + 1;
    }
    if (!any)
        return std::nullopt;
    point.Time = times.ToMSecs(stamp->Date, stamp->Hour, stamp->Minute, stamp->Second);
    return point;
}

TLogParser::TLogParser(std::vector<TLogPoint>& points, TLocalTimes& times) : FPoints(points), FTimes(times) {}

void TLogParser::TakeLine(QByteArrayView line)
{
    // A comment; or a line torn by a power cut (the program syncs each line, so only the one
    // being written can be torn, and nobody was told of it) with the next run's first line, its
    // connection comment, written on behind it: no point, and the comment's break holds.
    if (line.startsWith('#') || line.contains('#')) {
        FBreakPending = true;
        return;
    }
    if (std::optional<TLogPoint> point = ParseLogLine(line, FTimes)) {
        point->NewSegment = FBreakPending;
        FBreakPending = false;
        FPoints.push_back(*point);
    }
}

void TLogParser::Feed(QByteArrayView chunk)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype lf = chunk.indexOf('\n', start);
        const QByteArrayView piece = chunk.sliced(start, (lf < 0 ? chunk.size() : lf) - start);
        // One rule however the text is cut: a line of more than MaxLineBytes is skipped whole.
        if (!FOverlong && FPartial.size() + piece.size() > MaxLineBytes) {
            FOverlong = true;
            FPartial.clear();
        }
        if (lf < 0) {
            if (!FOverlong)
                FPartial += piece; // the line goes on in the next chunk
            return;
        }
        if (FOverlong) {
            FOverlong = false;
        } else if (!FPartial.isEmpty()) {
            FPartial += piece;
            TakeLine(FPartial);
            FPartial.clear();
        } else {
            TakeLine(piece);
        }
        start = lf + 1;
    }
}

void TLogParser::Finish()
{
    DropPartialLine();
    FBreakPending = true;
}

void TLogParser::DropPartialLine()
{
    FPartial.clear();
    FOverlong = false;
}

QDate LogFileDate(const QString& fileName)
{
    if (fileName.size() != 14 || !fileName.startsWith(QLatin1String("vorn"))
        || !fileName.endsWith(QLatin1String(".csv")))
        return {};
    const QByteArray digits = fileName.mid(4, 6).toLatin1();
    const int yy = Digits(digits, 0, 2), mm = Digits(digits, 2, 2), dd = Digits(digits, 4, 2);
    if (yy < 0 || mm < 0 || dd < 0)
        return {};
    return QDate(2000 + yy, mm, dd); // invalid for a month or day that does not exist
}

void MarkGapBreaks(std::vector<TLogPoint>& points, size_t first)
{
    // spacing(i): the time from point i-1 to point i, when both are in one run.
    auto spacing = [&](size_t i) -> std::optional<qint64> {
        if (i == 0 || i >= points.size() || points[i].NewSegment)
            return std::nullopt;
        return points[i].Time - points[i - 1].Time;
    };
    // The marks depend on the runs only, never on other marks, so one gap does not hide the next
    // and marking again from any point gives the same marks.
    for (size_t i = first; i < points.size(); ++i) {
        const std::optional<qint64> gap = spacing(i);
        bool mark = false;
        if (gap) {
            // Up to two spacings on each side, within the run; a second one only where the
            // first exists (the run's start ends the neighbourhood).
            std::optional<qint64> around;
            auto consider = [&](std::optional<qint64> s) {
                if (s)
                    around = std::max(around.value_or(0), *s);
                return s.has_value();
            };
            if (consider(spacing(i - 1)) && i >= 2)
                consider(spacing(i - 2));
            if (consider(spacing(i + 1)))
                consider(spacing(i + 2));
            mark = around && *gap > ShortestGapMSecs && double(*gap) > GapFactor * double(*around);
        }
        points[i].AfterGap = mark;
    }
}

qint64 DayStartMSecs(const QDate& day)
{
    return QDateTime(day, QTime(0, 0)).toMSecsSinceEpoch();
}

namespace {

// The date of the last stamped line in the end of a file, or an invalid date when the end
// holds none (or the file cannot be read).
QDate LastStampDate(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    file.seek(std::max<qint64>(0, size - TailBytes));
    const QByteArray tail = file.read(TailBytes);
    qsizetype end = tail.size();
    while (end > 0) {
        const qsizetype lf = tail.lastIndexOf('\n', end - 1);
        const QByteArrayView line = QByteArrayView(tail).sliced(lf + 1, end - lf - 1);
        if (const std::optional<TStamp> stamp = ParseStamp(line))
            return stamp->Date;
        if (lf < 0)
            break;
        end = lf;
    }
    return {};
}

} // namespace

QStringList LogFilesFor(const QString& folder, const QDate& from, const QDate& to)
{
    const QDir dir(folder);
    std::vector<std::pair<QDate, QString>> found;
    for (const QString& name : dir.entryList({QStringLiteral("vorn*.csv")}, QDir::Files, QDir::Name)) {
        const QDate started = LogFileDate(name);
        if (!started.isValid() || (to.isValid() && started > to))
            continue;
        const QString path = dir.filePath(name);
        if (from.isValid() && started < from) {
            // Started before the period: needed only if its run went on into the period. A file
            // whose end shows no stamp is read, to be safe.
            const QDate last = LastStampDate(path);
            if (last.isValid() && last < from)
                continue;
        }
        found.emplace_back(started, path);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList files;
    for (const auto& entry : found)
        files << entry.second;
    return files;
}

namespace {

// One file's points within [fromMSecs, toMSecs), or why it could not be read.
struct TFileReading {
    std::vector<TLogPoint> Points;
    QString Note;
    bool ReadThrough = false;       // read to its end (or to the growing file's limit)
    qint64 Bytes = 0;               // how much of it was read
    std::optional<qint64> LastTime; // the stamp placed last (the growing file's hand-over)
};

bool Cancelled(const TReadControl& control)
{
    return control.Cancel && control.Cancel->load(std::memory_order_relaxed);
}

// buffer: ChunkBytes of room, kept by the caller from file to file (a fresh megabyte for every
// file costs more in page faults than the parsing).
TFileReading ReadLogFile(const QString& path, bool growing, qint64 fromMSecs, qint64 toMSecs,
                         const TReadControl& control, QByteArray& buffer)
{
    qint64 left = growing ? control.GrowingFileBytes : std::numeric_limits<qint64>::max();
    TFileReading reading;
    if (Cancelled(control))
        return reading; // not opened
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.Note = QStringLiteral("%1 を読めませんでした (%2)").arg(QFileInfo(path).fileName(), file.errorString());
        return reading;
    }
    // Room for every line at once: a measurement line of four channels is about 45 bytes.
    reading.Points.reserve(size_t(std::min<qint64>(std::min(file.size(), left) / 40, qint64(1) << 24)));
    TLocalTimes times;
    TLogParser parser(reading.Points, times);
    for (;;) {
        if (Cancelled(control))
            return reading; // not read through: dropped by the caller
        const qint64 got = file.read(buffer.data(), std::min(ChunkBytes, left));
        if (got < 0) {
            reading.Note =
                QStringLiteral("%1 を最後まで読めませんでした (%2)").arg(QFileInfo(path).fileName(), file.errorString());
            break;
        }
        if (got == 0)
            break;
        parser.Feed(QByteArrayView(buffer.constData(), got));
        reading.Bytes += got;
        left -= got;
    }
    parser.Finish();
    reading.ReadThrough = true;
    reading.LastTime = times.LastTime();
    // Keep the period's points; a segment break before a point left out passes on to the first
    // point kept after it.
    bool breakPending = false;
    size_t kept = 0;
    for (const TLogPoint& point : reading.Points) {
        if (point.Time < fromMSecs || point.Time >= toMSecs) {
            breakPending = breakPending || point.NewSegment || point.Time < fromMSecs;
            continue;
        }
        const bool newSegment = point.NewSegment || breakPending;
        reading.Points[kept] = point;
        reading.Points[kept++].NewSegment = newSegment;
        breakPending = false;
    }
    reading.Points.resize(kept);
    return reading;
}

} // namespace

TLogData ReadLogFiles(const QStringList& files, qint64 fromMSecs, qint64 toMSecs, const TReadControl& control)
{
    // Files are parsed side by side on a pool of their own (one thread per core), and joined in
    // their order; the calling thread reports the progress as files are done. A cancelled
    // reading's workers take no further file, so the pool ends within a chunk's parsing.
    const qsizetype count = files.size();
    const QString growingFile =
        control.GrowingFile.isEmpty() ? QString() : QFileInfo(control.GrowingFile).absoluteFilePath();
    std::vector<TFileReading> readings(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    // Each worker releases `events` once per file it finishes and once when it stops.
    std::atomic<int> filesDone{0}, workersDone{0};
    QSemaphore events;
    QThreadPool pool;
    const int workers = int(std::min<qsizetype>(count, std::max(1, QThread::idealThreadCount())));
    for (int w = 0; w < workers; ++w)
        pool.start([&] {
            QByteArray buffer(ChunkBytes, Qt::Uninitialized);
            for (qsizetype i = next++; i < count; i = next++) { // a cancelled reading opens none
                const bool growing = !growingFile.isEmpty() && QFileInfo(files[i]).absoluteFilePath() == growingFile;
                TFileReading& reading = readings[size_t(i)];
                reading = ReadLogFile(files[i], growing, fromMSecs, toMSecs, control, buffer);
                if (reading.ReadThrough || !reading.Note.isEmpty())
                    ++filesDone;
                events.release();
            }
            ++workersDone;
            events.release();
        });
    for (int reported = 0; workers > 0;) {
        events.acquire();
        const bool allStopped = workersDone.load() == workers; // read first: every file count comes before it
        const int done = filesDone.load();
        if (done != reported && control.Progress)
            control.Progress(done, int(count));
        reported = done;
        if (allStopped)
            break;
    }
    pool.waitForDone();

    TLogData data;
    data.Cancelled = Cancelled(control);
    size_t total = 0;
    for (const TFileReading& reading : readings)
        total += reading.Points.size();
    data.Points.reserve(total);
    for (qsizetype i = 0; i < count; ++i) {
        TFileReading& reading = readings[size_t(i)];
        data.BytesRead += reading.Bytes;
        if (!reading.Note.isEmpty())
            data.Notes << reading.Note;
        if (!reading.ReadThrough)
            continue; // cancelled on its way: part of a file would show a false gap
        ++data.FilesRead;
        if (!growingFile.isEmpty() && QFileInfo(files[i]).absoluteFilePath() == growingFile)
            data.GrowingFileLastTime = reading.LastTime;
        data.Points.insert(data.Points.end(), reading.Points.begin(), reading.Points.end());
        std::vector<TLogPoint>().swap(reading.Points);
    }
    // Files are in the order their runs started, and each is appended in time order, so the
    // points are already in time order unless the clock was set back; then they are sorted.
    auto earlier = [](const TLogPoint& a, const TLogPoint& b) { return a.Time < b.Time; };
    if (!std::is_sorted(data.Points.begin(), data.Points.end(), earlier))
        std::stable_sort(data.Points.begin(), data.Points.end(), earlier);
    if (!data.Points.empty())
        data.Points.front().NewSegment = true;
    MarkGapBreaks(data.Points);
    return data;
}

TLogData ReadLogFolder(const QString& folder, const QDate& from, const QDate& to, const TReadControl& control)
{
    const qint64 fromMSecs = from.isValid() ? DayStartMSecs(from) : std::numeric_limits<qint64>::min();
    const qint64 toMSecs = to.isValid() ? DayStartMSecs(to.addDays(1)) : std::numeric_limits<qint64>::max();
    return ReadLogFiles(LogFilesFor(folder, from, to), fromMSecs, toMSecs, control);
}
