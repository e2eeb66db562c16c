#pragma once
// The Prometheus endpoint's text and its small HTTP rules. Pure.

#include "data/ChannelNames.h"
#include "publish/MqttMessages.h"

#include <QByteArray>
#include <optional>
#include <vector>

// What the endpoint reports.
struct TMetricsSnapshot {
    bool Online = false;                     // online with the instrument (not lost, not offline)
    bool LastAnswered = false;               // the last measurement had an answer
    std::vector<TChannelReading> Readings;   // of the last measurement
    std::optional<qint64> LastMeasurementMs; // epoch milliseconds of the last measurement
    quint64 Measurements = 0;                // measurements made since start
    quint64 PortLosses = 0;                  // times the port was lost since start
    QByteArray Version;                      // the program's version
    TChannelNames Names;                     // the channels' names (a series gets a name label with one)
};

// The exposition text, format 0.0.4, with HELP and TYPE lines and no sample timestamps:
// vornmeter_temperature_celsius{channel="n"} (only while online: a lost or offline instrument
// makes the series go stale; a channel with a name has the label name="<name>" too, escaped as
// label values are, so the series of a channel without one stay as they were), vornmeter_up,
// vornmeter_last_measurement_timestamp_seconds (once measured), vornmeter_measurements_total,
// vornmeter_port_lost_total, vornmeter_build_info.
QByteArray MetricsText(const TMetricsSnapshot& snapshot);

inline const QByteArray MetricsContentType = QByteArrayLiteral("text/plain; version=0.0.4; charset=utf-8");

// A request read so far: incomplete until its head (up to the empty line) is in. The target is a
// path (/metrics?x) or an absolute http or https URI (http://host:port/metrics); anything else is
// malformed.
struct THttpRequestHead {
    enum TKind { Incomplete, Complete, Malformed } Kind = Incomplete;
    QByteArray Method;
    QByteArray Path; // the target's path, without its query
};
THttpRequestHead ParseHttpRequestHead(const QByteArray& received);

// The whole response to a complete request, closing the connection: GET /metrics gives 200 with
// body; any other path 404; HEAD gives what GET would without the body (Content-Length still that
// of the body); any other method 405 (Allow: GET, HEAD); a malformed request 400.
QByteArray HttpResponse(const THttpRequestHead& request, const QByteArray& body);
