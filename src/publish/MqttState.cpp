#include "publish/MqttState.h"

#include <algorithm>

namespace {

constexpr int FirstDelayMs = 1000;
constexpr int LongestDelayMs = 60000;

} // namespace

QString MqttStatusLine(const TMqttStatus& status)
{
    const auto with = [&](const QString& text) {
        return status.Detail.isEmpty() ? text : text + QLatin1Char(' ') + status.Detail;
    };
    switch (status.State) {
    case TMqttState::Off:
        return {};
    case TMqttState::Connecting:
        return with(QStringLiteral("MQTT: 接続しています"));
    case TMqttState::Connected:
        return with(QStringLiteral("MQTT: 接続しました"));
    case TMqttState::Unreachable:
        return with(QStringLiteral("MQTT: 接続できません。再試行します:"));
    case TMqttState::Refused:
        return with(QStringLiteral("MQTT: ログインを拒否されました。再試行します:"));
    case TMqttState::Unusable:
        return with(QStringLiteral("MQTT: 設定を使えません:"));
    }
    return {};
}

int NextReconnectDelayMs(int previousMs, bool refused)
{
    if (refused)
        return LongestDelayMs;
    if (previousMs <= 0)
        return FirstDelayMs;
    return std::min(previousMs * 2, LongestDelayMs);
}
