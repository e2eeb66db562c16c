#pragma once
// The Prometheus endpoint's text and its answer. Pure.

#include "data/ChannelNames.h"
#include "http/HttpMessages.h"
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

// GET /metrics: the exposition text, not to be cached.
THttpResponse MetricsResponse(const QByteArray& text);
