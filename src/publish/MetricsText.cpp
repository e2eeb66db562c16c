#include "publish/MetricsText.h"

#include <QList>
#include <QLocale>
#include <QString>

namespace {

void Family(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

QByteArray Number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// A label value with \, " and LF escaped.
QByteArray LabelValue(const QByteArray& text)
{
    QByteArray escaped;
    for (const char c : text) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c == '\n' ? QByteArray("\\n") : QByteArray(1, c);
    }
    return escaped;
}

} // namespace

QByteArray MetricsText(const TMetricsSnapshot& s)
{
    QByteArray out;
    Family(out, "vornmeter_temperature_celsius", "gauge", "Last reading of each channel of the instrument.");
    if (s.Online)
        for (const TChannelReading& reading : s.Readings) {
            out += "vornmeter_temperature_celsius{channel=\"" + QByteArray::number(reading.Channel) + '"';
            if (reading.Channel >= 1 && reading.Channel <= NamedChannels)
                if (const QString& name = s.Names.Names[std::size_t(reading.Channel - 1)]; !name.isEmpty())
                    out += ",name=\"" + LabelValue(name.toUtf8()) + '"';
            out += "} " + Number(reading.Number) + '\n';
        }
    Family(out, "vornmeter_up", "gauge", "1 while online with the instrument and the last measurement answered.");
    out += "vornmeter_up " + QByteArray(s.Online && s.LastAnswered ? "1" : "0") + '\n';
    Family(out, "vornmeter_last_measurement_timestamp_seconds", "gauge",
           "Time of the last measurement, in seconds since the epoch.");
    if (s.LastMeasurementMs)
        out += "vornmeter_last_measurement_timestamp_seconds " + Number(double(*s.LastMeasurementMs) / 1000.0) + '\n';
    Family(out, "vornmeter_measurements_total", "counter", "Measurements made since the program started.");
    out += "vornmeter_measurements_total " + QByteArray::number(s.Measurements) + '\n';
    Family(out, "vornmeter_port_lost_total", "counter",
           "Times the instrument's port was lost since the program started.");
    out += "vornmeter_port_lost_total " + QByteArray::number(s.PortLosses) + '\n';
    Family(out, "vornmeter_build_info", "gauge", "The program's version.");
    out += "vornmeter_build_info{version=\"" + LabelValue(s.Version) + "\"} 1\n";
    return out;
}

THttpResponse MetricsResponse(const QByteArray& text)
{
    THttpResponse response;
    response.ContentType = MetricsContentType;
    response.CacheControl = "no-store";
    response.Body = text;
    return response;
}
