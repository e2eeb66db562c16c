#include "publish/Announcement.h"

#include "data/IniFile.h"
#include "data/SettingsKeys.h"
#include "publish/MqttMessages.h"

#include <algorithm>

namespace Mqtt = Settings::Mqtt;

std::vector<QByteArray> AnnouncedTopics(const TAnnouncement& a)
{
    if (a.Id.isEmpty())
        return {};
    return RetainedTopics(a.TopicPrefix, a.DiscoveryPrefix, a.Id, !a.DiscoveryPrefix.isEmpty());
}

std::vector<QByteArray> StaleTopics(const TAnnouncement& before, const TAnnouncement& now)
{
    const std::vector<QByteArray> kept = AnnouncedTopics(now);
    std::vector<QByteArray> stale;
    for (const QByteArray& topic : AnnouncedTopics(before))
        if (std::find(kept.begin(), kept.end(), topic) == kept.end())
            stale.push_back(topic);
    return stale;
}

TAnnouncement LoadAnnouncement(const TIniFile& ini)
{
    return {ini.ReadString(Mqtt::Section, Mqtt::AnnouncedId.Name, {}),
            ini.ReadString(Mqtt::Section, Mqtt::AnnouncedTopicPrefix.Name, {}),
            ini.ReadString(Mqtt::Section, Mqtt::AnnouncedDiscoveryPrefix.Name, {})};
}

void StoreAnnouncement(TIniFile& ini, const TAnnouncement& a)
{
    if (LoadAnnouncement(ini) == a)
        return;
    ini.WriteString(Mqtt::Section, Mqtt::AnnouncedId.Name, a.Id);
    ini.WriteString(Mqtt::Section, Mqtt::AnnouncedTopicPrefix.Name, a.TopicPrefix);
    ini.WriteString(Mqtt::Section, Mqtt::AnnouncedDiscoveryPrefix.Name, a.DiscoveryPrefix);
}
