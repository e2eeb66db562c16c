#pragma once
// What this logger has announced on the MQTT broker: retained messages stay on the broker after
// the logger has moved on (a new Id or prefix, Home Assistant registration or MQTT turned off),
// and Home Assistant keeps a sensor for as long as its retained config is there. The settings
// file remembers the Id and prefixes in force when the logger last published, so that the topics
// it no longer stands behind are cleared (an empty retained payload) by the next connection.
//
// The topics of an announcement: under <prefix>/<id>/ ch1 .. ch4, output, reply, availability;
// with discovery, the four sensors' and the output's configs under the discovery prefix.

#include <QByteArray>
#include <vector>

class TIniFile;

struct TAnnouncement {
    QByteArray Id; // empty: nothing announced
    QByteArray TopicPrefix;
    QByteArray DiscoveryPrefix; // empty: no Home Assistant discovery

    bool operator==(const TAnnouncement&) const = default;
};

// Every retained topic an announcement may have put on the broker (none for an empty Id).
std::vector<QByteArray> AnnouncedTopics(const TAnnouncement& announcement);

// The topics of before that now does not have: those to clear, in before's order.
std::vector<QByteArray> StaleTopics(const TAnnouncement& before, const TAnnouncement& now);

// The [MQTT] keys AnnouncedId, AnnouncedTopicPrefix and AnnouncedDiscoveryPrefix. Load never
// fails; Store throws EIniFileError (and writes nothing when the record is unchanged).
TAnnouncement LoadAnnouncement(const TIniFile& iniFile);
void StoreAnnouncement(TIniFile& iniFile, const TAnnouncement& announcement);
