#include "web/PageData.h"

#include "history/ChartReduce.h"
#include "history/DaySummary.h"
#include "http/HttpMessages.h"
#include "publish/MqttMessages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// A value from the logs (a float) as the shortest decimal that reads back as it (20.7, not
// 20.700000762939453), or null for NaN; a time (a double) as it is.
QJsonValue NumberOrNull(double value)
{
    if (std::isnan(value))
        return QJsonValue();
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), float(value));
    return QString::fromLatin1(text, written.ptr - text).toDouble();
}

QString LinkStateName(TTrayState::TKind kind)
{
    switch (kind) {
    case TTrayState::Online:
        return QStringLiteral("online");
    case TTrayState::Lost:
        return QStringLiteral("lost");
    case TTrayState::Waiting:
        return QStringLiteral("waiting");
    case TTrayState::Offline:
        break;
    }
    return QStringLiteral("offline");
}

QByteArray Compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString DayText(const QDate& day)
{
    return day.toString(Qt::ISODate);
}

} // namespace

QByteArray NowJson(const TPageNow& now)
{
    // A field of the reply as it came (any bytes an instrument sends: the page shows them as text),
    // and its number where it is one.
    const QList<QByteArray> fields = now.Reply.split(',');
    const std::vector<TChannelReading> readings = ChannelReadings(now.Reply);
    QJsonArray channels;
    for (int channel = 1; channel <= LogChannels; ++channel) {
        QJsonObject entry{{"channel", channel},
                          {"name", now.Names[size_t(channel - 1)]},
                          {"value", QJsonValue()},
                          {"number", QJsonValue()},
                          {"output", channel == now.OutputChannel}};
        if (!now.Reply.isEmpty() && channel <= fields.size())
            entry["value"] = QString::fromUtf8(fields[channel - 1].trimmed());
        for (const TChannelReading& reading : readings)
            if (reading.Channel == channel)
                entry["number"] = reading.Number;
        channels.append(entry);
    }
    const QJsonObject link{{"state", LinkStateName(now.Link.Kind)},
                           {"text", LinkStateWords(now.Link)},
                           {"since", now.Link.Kind == TTrayState::Lost ? QJsonValue(now.Link.Since) : QJsonValue()}};
    return Compact({{"time", now.Time.isEmpty() ? QJsonValue() : QJsonValue(now.Time)},
                    {"written_ms", now.WrittenMs ? QJsonValue(double(*now.WrittenMs)) : QJsonValue()},
                    {"line_lost", now.LineLost},
                    {"channels", channels},
                    {"link", link},
                    {"output", QJsonObject{{"mode", now.OutputChannel != 0}, {"on", now.OutputOn}}},
                    {"version", now.Version},
                    {"status", now.Status},
                    {"status_text", now.StatusText}});
}

QByteArray NowEvent(const TPageNow& now)
{
    // Compact JSON holds no line end: the data is one "data:" line.
    return "event: now\ndata: " + NowJson(now) + "\n\n";
}

QByteArray StreamStart(const TPageNow& now)
{
    return "retry: 3000\n\n" + NowEvent(now);
}

std::variant<TPageChartRequest, QString> ParseChartRequest(const QByteArray& query, const QDate& today)
{
    TPageChartRequest request;
    TPeriodKind kind = TPeriodKind::Day;
    if (const std::optional<QByteArray> period = QueryValue(query, "period")) {
        const QByteArray names[] = {"day", "week", "month", "year"};
        const TPeriodKind kinds[] = {TPeriodKind::Day, TPeriodKind::Week, TPeriodKind::Month, TPeriodKind::Year};
        const auto found = std::find(std::begin(names), std::end(names), *period);
        if (found == std::end(names))
            return QStringLiteral("period must be day, week, month or year");
        kind = kinds[found - std::begin(names)];
    }
    QDate day = today;
    if (const std::optional<QByteArray> date = QueryValue(query, "date")) {
        day = QDate::fromString(QString::fromLatin1(*date), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid() || day.year() < 1970 || day.year() > 9999)
            return QStringLiteral("date must be a day as YYYY-MM-DD");
    }
    if (const std::optional<QByteArray> columns = QueryValue(query, "columns")) {
        bool number = false;
        request.Columns = columns->toInt(&number);
        if (!number || request.Columns < TPageChartRequest::MinColumns
            || request.Columns > TPageChartRequest::MaxColumns)
            return QStringLiteral("columns must be a whole number from %1 to %2")
                .arg(TPageChartRequest::MinColumns)
                .arg(TPageChartRequest::MaxColumns);
    }
    request.Period = PeriodHolding(kind, day);
    return request;
}

namespace {

// The chart's answer around its channels' series: the period, its title and neighbours.
QByteArray ChartAnswer(const TPageChartRequest& request, bool bands, const QJsonArray& channels,
                       const QStringList& notes)
{
    const TChartPeriod& period = request.Period;
    const QString kinds[] = {QStringLiteral("day"), QStringLiteral("week"), QStringLiteral("month"),
                             QStringLiteral("year")};
    return Compact({{"period", kinds[int(period.Kind)]},
                    {"date", DayText(period.From)},
                    {"title", PeriodTitle(period)},
                    {"from", double(DayStartMSecs(period.From) / 1000)},
                    {"to", double(DayStartMSecs(period.To.addDays(1)) / 1000)},
                    {"previous", DayText(StepPeriod(period, -1).From)},
                    {"next", DayText(StepPeriod(period, 1).From)},
                    {"bands", bands},
                    {"channels", channels},
                    {"notes", QJsonArray::fromStringList(notes)}});
}

} // namespace

QByteArray ChartJson(const TPageChartRequest& request, const TLogData& data,
                     const std::array<QString, LogChannels>& names)
{
    const TChartPeriod& period = request.Period;
    const qint64 from = DayStartMSecs(period.From);
    const qint64 to = DayStartMSecs(period.To.addDays(1));
    if (DrawsDailyBands(from, to))
        return ChartJson(request, TChartDays{SummarizeDays(data.Points, from, to), data.Notes}, names);
    QJsonArray channels;
    for (int channel = 0; channel < LogChannels; ++channel) {
        QJsonArray series;
        for (const TChartSample& sample : ReduceForColumns(data.Points, channel, from, to, request.Columns))
            series.append(QJsonArray{sample.Key, NumberOrNull(sample.Value)});
        channels.append(QJsonObject{{"channel", channel + 1}, {"name", names[size_t(channel)]}, {"points", series}});
    }
    return ChartAnswer(request, false, channels, data.Notes);
}

QByteArray ChartJson(const TPageChartRequest& request, const TChartDays& days,
                     const std::array<QString, LogChannels>& names)
{
    QJsonArray channels;
    for (int channel = 0; channel < LogChannels; ++channel) {
        QJsonArray series;
        for (const TDayBand& day : BandsOfDays(days.Days, channel, request.Period.From, request.Period.To))
            series.append(QJsonArray{day.Key, NumberOrNull(day.Low), NumberOrNull(day.Mean), NumberOrNull(day.High)});
        channels.append(QJsonObject{{"channel", channel + 1}, {"name", names[size_t(channel)]}, {"days", series}});
    }
    return ChartAnswer(request, true, channels, days.Notes);
}

QByteArray ErrorJson(const QString& text)
{
    return Compact({{"error", text}});
}
