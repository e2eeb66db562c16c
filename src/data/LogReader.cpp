#include "data/LogReader.h"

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

QByteArrayView Trimmed(QByteArrayView text)
{
    auto blank = [](char c) { return c == ' ' || c == '\r' || c == '\t'; };
    qsizetype begin = 0, end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

} // namespace

qint64 TLocalTimeCache::ToMSecs(const QDate& date, int hour, int minute, int second)
{
    const qint64 key = date.toJulianDay() * 24 + hour;
    if (key != FLastKey) {
        auto found = FHours.constFind(key);
        if (found == FHours.constEnd())
            found = FHours.insert(key, QDateTime(date, QTime(hour, 0)).toMSecsSinceEpoch());
        FLastKey = key;
        FLastHour = *found;
    }
    return FLastHour + (qint64(minute) * 60 + second) * 1000;
}

std::optional<float> ParseLogNumber(QByteArrayView field)
{
    const QByteArrayView number = Trimmed(field);
    // The grammar is checked here, so that from_chars sees only what is accepted (it would take
    // "inf", "nan" and hexadecimal forms, and refuses a leading "+").
    qsizetype pos = 0;
    const qsizetype size = number.size();
    auto skipDigits = [&] {
        const qsizetype start = pos;
        while (pos < size && IsDigit(number[pos]))
            ++pos;
        return pos - start;
    };
    if (pos < size && (number[pos] == '+' || number[pos] == '-'))
        ++pos;
    qsizetype mantissa = skipDigits();
    if (pos < size && number[pos] == '.') {
        ++pos;
        mantissa += skipDigits();
    }
    if (mantissa == 0)
        return std::nullopt;
    if (pos < size && (number[pos] == 'e' || number[pos] == 'E')) {
        ++pos;
        if (pos < size && (number[pos] == '+' || number[pos] == '-'))
            ++pos;
        if (skipDigits() == 0)
            return std::nullopt;
    }
    if (pos != size)
        return std::nullopt;
    const char* begin = number.data();
    if (*begin == '+')
        ++begin;
    float value = 0;
    const auto [end, error] = std::from_chars(begin, number.data() + size, value);
    if (error != std::errc() || end != number.data() + size || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<TLogPoint> ParseLogLine(QByteArrayView line, TLocalTimeCache& times)
{
    const std::optional<TStamp> stamp = ParseStamp(line);
    if (!stamp)
        return std::nullopt;
    TLogPoint point;
    point.FTime = times.ToMSecs(stamp->Date, stamp->Hour, stamp->Minute, stamp->Second);
    bool any = false;
    qsizetype start = StampBytes;
    for (int channel = 0; channel < LogChannels && start <= line.size(); ++channel) {
        qsizetype comma = line.indexOf(',', start);
        if (comma < 0)
            comma = line.size();
        if (const std::optional<float> value = ParseLogNumber(line.sliced(start, comma - start))) {
            point.FValues[static_cast<size_t>(channel)] = *value;
            any = true;
        }
        start = comma + 1;
    }
    if (!any)
        return std::nullopt;
    return point;
}

TLogParser::TLogParser(std::vector<TLogPoint>& points, TLocalTimeCache& times) : FPoints(points), FTimes(times) {}

void TLogParser::TakeLine(QByteArrayView line)
{
    if (line.startsWith('#')) {
        FBreakPending = true;
        return;
    }
    if (std::optional<TLogPoint> point = ParseLogLine(line, FTimes)) {
        point->FNewSegment = FBreakPending;
        FBreakPending = false;
        FPoints.push_back(*point);
    }
}

void TLogParser::Feed(QByteArrayView chunk)
{
    qsizetype start = 0;
    while (start < chunk.size()) {
        const qsizetype lf = chunk.indexOf('\n', start);
        if (lf < 0) {
            // No line end in the rest: keep it for the next chunk, unless the line is too long.
            const QByteArrayView rest = chunk.sliced(start);
            if (!FOverlong && FPartial.size() + rest.size() <= MaxLineBytes) {
                FPartial += rest;
            } else {
                FOverlong = true;
                FPartial.clear();
            }
            return;
        }
        const QByteArrayView piece = chunk.sliced(start, lf - start);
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
    FPartial.clear();
    FOverlong = false;
    FBreakPending = true;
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

void MarkGapBreaks(std::vector<TLogPoint>& points)
{
    // spacing(i): the time from point i-1 to point i, when both are in one segment.
    auto spacing = [&](size_t i) -> std::optional<qint64> {
        if (i == 0 || i >= points.size() || points[i].FNewSegment)
            return std::nullopt;
        return points[i].FTime - points[i - 1].FTime;
    };
    // Decided on the original segments first, so that one break does not hide the next.
    std::vector<size_t> breaks;
    for (size_t i = 1; i < points.size(); ++i) {
        const std::optional<qint64> gap = spacing(i);
        if (!gap)
            continue;
        // Up to two spacings on each side, within the segment; a second one only where the
        // first exists (a segment break ends the neighbourhood).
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
        if (around && double(*gap) > GapFactor * double(*around))
            breaks.push_back(i);
    }
    for (size_t i : breaks)
        points[i].FNewSegment = true;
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
};

// buffer: ChunkBytes of room, kept by the caller from file to file (a fresh megabyte for every
// file costs more in page faults than the parsing).
TFileReading ReadLogFile(const QString& path, qint64 fromMSecs, qint64 toMSecs, const TReadControl& control,
                         QByteArray& buffer)
{
    const std::atomic<bool>* cancel = control.FCancel;
    const bool growing = !control.FGrowingFile.isEmpty()
                         && QFileInfo(path).absoluteFilePath() == QFileInfo(control.FGrowingFile).absoluteFilePath();
    qint64 left = growing ? control.FGrowingFileBytes : std::numeric_limits<qint64>::max();
    TFileReading reading;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reading.Note = QStringLiteral("%1 を読めませんでした (%2)").arg(QFileInfo(path).fileName(), file.errorString());
        return reading;
    }
    // Room for every line at once: a measurement line of four channels is about 45 bytes.
    reading.Points.reserve(size_t(std::min<qint64>(file.size() / 40, qint64(1) << 24)));
    TLocalTimeCache times;
    TLogParser parser(reading.Points, times);
    for (;;) {
        const qint64 got = file.read(buffer.data(), std::min(ChunkBytes, left));
        if (got < 0) {
            reading.Note =
                QStringLiteral("%1 を最後まで読めませんでした (%2)").arg(QFileInfo(path).fileName(), file.errorString());
            break;
        }
        if (got == 0 || (cancel && cancel->load(std::memory_order_relaxed)))
            break;
        parser.Feed(QByteArrayView(buffer.constData(), got));
        left -= got;
    }
    parser.Finish();
    // Keep the period's points; a segment break before a point left out passes on to the first
    // point kept after it.
    bool breakPending = false;
    size_t kept = 0;
    for (const TLogPoint& point : reading.Points) {
        if (point.FTime < fromMSecs || point.FTime >= toMSecs) {
            breakPending = breakPending || point.FNewSegment || point.FTime < fromMSecs;
            continue;
        }
        const bool newSegment = point.FNewSegment || breakPending;
        reading.Points[kept] = point;
        reading.Points[kept++].FNewSegment = newSegment;
        breakPending = false;
    }
    reading.Points.resize(kept);
    return reading;
}

} // namespace

TLogData ReadLogFiles(const QStringList& files, qint64 fromMSecs, qint64 toMSecs, const TReadControl& control)
{
    // Files are parsed side by side on a pool of their own (one thread per core), and joined in
    // their order; the calling thread reports the progress as files are done.
    const qsizetype count = files.size();
    std::vector<TFileReading> readings(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    QSemaphore finished;
    QThreadPool pool;
    const int workers = int(std::min<qsizetype>(count, std::max(1, QThread::idealThreadCount())));
    for (int w = 0; w < workers; ++w)
        pool.start([&] {
            QByteArray buffer(ChunkBytes, Qt::Uninitialized);
            for (qsizetype i = next++; i < count; i = next++) {
                readings[size_t(i)] = ReadLogFile(files[i], fromMSecs, toMSecs, control, buffer);
                finished.release();
            }
        });
    for (qsizetype done = 1; done <= count; ++done) {
        finished.acquire();
        if (control.FProgress)
            control.FProgress(int(done), int(count));
    }
    pool.waitForDone();

    TLogData data;
    size_t total = 0;
    for (const TFileReading& reading : readings)
        total += reading.Points.size();
    data.FPoints.reserve(total);
    for (TFileReading& reading : readings) {
        if (!reading.Note.isEmpty())
            data.FNotes << reading.Note;
        data.FPoints.insert(data.FPoints.end(), reading.Points.begin(), reading.Points.end());
        std::vector<TLogPoint>().swap(reading.Points);
    }
    // Files are in the order their runs started, and each is appended in time order, so the
    // points are already in time order unless the clock was set back; then they are sorted.
    auto earlier = [](const TLogPoint& a, const TLogPoint& b) { return a.FTime < b.FTime; };
    if (!std::is_sorted(data.FPoints.begin(), data.FPoints.end(), earlier))
        std::stable_sort(data.FPoints.begin(), data.FPoints.end(), earlier);
    if (!data.FPoints.empty())
        data.FPoints.front().FNewSegment = true;
    MarkGapBreaks(data.FPoints);
    return data;
}

TLogData ReadLogFolder(const QString& folder, const QDate& from, const QDate& to, const TReadControl& control)
{
    const qint64 fromMSecs = from.isValid() ? DayStartMSecs(from) : std::numeric_limits<qint64>::min();
    const qint64 toMSecs = to.isValid() ? DayStartMSecs(to.addDays(1)) : std::numeric_limits<qint64>::max();
    TLogData data = ReadLogFiles(LogFilesFor(folder, from, to), fromMSecs, toMSecs, control);
    return data;
}
