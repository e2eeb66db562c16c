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

QByteArray Status(const char* line, const QByteArray& extraHeaders, const QByteArray& body,
                  const QByteArray& type = "text/plain; charset=utf-8")
{
    return QByteArray("HTTP/1.1 ") + line + "\r\nContent-Type: " + type + "\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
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

THttpRequestHead ParseHttpRequestHead(const QByteArray& received)
{
    THttpRequestHead head;
    const qsizetype end = received.indexOf("\r\n\r\n");
    const qsizetype bareEnd = received.indexOf("\n\n");
    if (end < 0 && bareEnd < 0)
        return head;
    const qsizetype lineEnd = received.indexOf('\n');
    const QList<QByteArray> parts = received.left(lineEnd).trimmed().split(' ');
    head.Kind = THttpRequestHead::Malformed;
    if (parts.size() != 3 || parts[0].isEmpty() || !parts[2].startsWith("HTTP/"))
        return head;
    QByteArray target = parts[1];
    if (!target.startsWith('/')) {
        // The absolute form (a request through a proxy, or a client that always sends it):
        // http://host[:port]/path?query, whose path counts; a missing path is "/".
        const qsizetype schemeEnd = target.indexOf("://");
        const QByteArray scheme = target.left(schemeEnd).toLower();
        if (schemeEnd < 0 || (scheme != "http" && scheme != "https"))
            return head;
        qsizetype pathStart = schemeEnd + 3;
        while (pathStart < target.size() && target[pathStart] != '/' && target[pathStart] != '?')
            ++pathStart;
        if (pathStart == schemeEnd + 3) // no host
            return head;
        target = target.mid(pathStart);
        if (!target.startsWith('/'))
            target.prepend('/');
    }
    head.Kind = THttpRequestHead::Complete;
    head.Method = parts[0];
    const qsizetype query = target.indexOf('?');
    head.Path = query < 0 ? target : target.left(query);
    return head;
}

QByteArray HttpResponse(const THttpRequestHead& request, const QByteArray& body)
{
    if (request.Kind != THttpRequestHead::Complete)
        return Status("400 Bad Request", {}, "bad request\n");
    const bool headOnly = request.Method == "HEAD";
    if (request.Method != "GET" && !headOnly)
        return Status("405 Method Not Allowed", "Allow: GET, HEAD\r\n", "only GET and HEAD\n");
    QByteArray response = request.Path == "/metrics"
                              ? Status("200 OK", {}, body, MetricsContentType)
                              : Status("404 Not Found", {}, "not found: the metrics are at /metrics\n");
    if (headOnly) // the head GET would give, its Content-Length that of the body left out
        response.truncate(response.indexOf("\r\n\r\n") + 4);
    return response;
}
