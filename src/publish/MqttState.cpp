#include "publish/MqttState.h"

#include "publish/Backoff.h"

#include <algorithm>

namespace {

constexpr int RefusedDelayMs = 60000;
constexpr int LongestTakenOverDelayMs = 600000;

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
        if (status.Retry > 0) // the reason of the failure before, which this attempt may put right
            return with(QStringLiteral("MQTT: 再接続しています (%1 回目)。前回:").arg(status.Retry));
        return with(QStringLiteral("MQTT: 接続しています"));
    case TMqttState::Connected:
        return with(QStringLiteral("MQTT: 接続しました"));
    case TMqttState::BackingOff: {
        const QString retry = QStringLiteral("%1 秒後に再試行します").arg(status.RetrySeconds);
        switch (status.Failure) {
        case TMqttFailure::Refused:
            return with(QStringLiteral("MQTT: ログインを拒否されました。%1:").arg(retry));
        case TMqttFailure::TakenOver:
            return with(QStringLiteral("MQTT: 同じ ID の別のクライアントが接続を使っています。%1:").arg(retry));
        case TMqttFailure::PasswordFile:
            return with(
                QStringLiteral("MQTT: パスワードファイルを使えません。%1 (ファイルを読み直します):").arg(retry));
        case TMqttFailure::None:
        case TMqttFailure::Unreachable:
            break;
        }
        return with(QStringLiteral("MQTT: 接続できません。%1:").arg(retry));
    }
    case TMqttState::Unusable:
        return with(QStringLiteral("MQTT: 設定を使えません (設定を直すまで再試行しません):"));
    case TMqttState::Ending:
        return with(QStringLiteral("MQTT: 終了しています"));
    }
    return {};
}

QString MqttTestResultLine(const TMqttStatus& status)
{
    QString text;
    switch (status.State) {
    case TMqttState::Connected:
        text = QStringLiteral("接続できました:");
        break;
    case TMqttState::BackingOff:
        text = status.Failure == TMqttFailure::Refused ? QStringLiteral("ログインを拒否されました:")
               : status.Failure == TMqttFailure::PasswordFile ? QStringLiteral("パスワードファイルを使えません:")
                                                              : QStringLiteral("接続できませんでした:");
        break;
    case TMqttState::Unusable:
        text = QStringLiteral("設定を使えません:");
        break;
    case TMqttState::Off:
    case TMqttState::Connecting:
    case TMqttState::Ending:
        return MqttStatusLine(status);
    }
    return text + QLatin1Char(' ') + status.Detail;
}

namespace TMqttRules {

TStep Decide(TMqttState state, TEvent event)
{
    const TStep stay{state, TAction::None};
    switch (state) {
    case TMqttState::Off:
        return event == TEvent::Start ? TStep{TMqttState::Connecting, TAction::Attempt} : stay;
    case TMqttState::Connecting:
        switch (event) {
        case TEvent::Connack:
            return {TMqttState::Connected, TAction::SendAll};
        case TEvent::Failed:
            return {TMqttState::BackingOff, TAction::WaitToRetry};
        case TEvent::Impossible:
            return {TMqttState::Unusable, TAction::ReportStop};
        case TEvent::Finish:
            return {TMqttState::Ending, TAction::KeepDelivering};
        default:
            return stay;
        }
    case TMqttState::Connected:
        switch (event) {
        case TEvent::Failed:
            return {TMqttState::BackingOff, TAction::WaitToRetry};
        case TEvent::Impossible:
            return {TMqttState::Unusable, TAction::ReportStop};
        case TEvent::Finish:
            return {TMqttState::Ending, TAction::Deliver};
        default:
            return stay;
        }
    case TMqttState::BackingOff:
        switch (event) {
        case TEvent::RetryDue:
            return {TMqttState::Connecting, TAction::Attempt};
        case TEvent::Finish:
            return {TMqttState::Off, TAction::End}; // the broker is away: nothing can be delivered
        default:
            return stay;
        }
    case TMqttState::Unusable:
        return event == TEvent::Finish ? TStep{TMqttState::Off, TAction::End} : stay;
    case TMqttState::Ending:
        switch (event) {
        case TEvent::Connack:
            return {TMqttState::Ending, TAction::Deliver};
        case TEvent::Failed:
        case TEvent::Impossible:
        case TEvent::Delivered:
            return {TMqttState::Off, TAction::End};
        default:
            return stay;
        }
    }
    return stay;
}

int NextReconnectDelayMs(int previousMs, TMqttFailure failure)
{
    switch (failure) {
    case TMqttFailure::Refused:
        return RefusedDelayMs;
    case TMqttFailure::TakenOver:
        return previousMs < RefusedDelayMs ? RefusedDelayMs : std::min(previousMs * 2, LongestTakenOverDelayMs);
    case TMqttFailure::PasswordFile:
    case TMqttFailure::None:
    case TMqttFailure::Unreachable:
        break;
    }
    return NextRetryDelayMs(previousMs);
}

bool QuickLoss(qint64 connectedForMs, bool brokerClosed)
{
    return brokerClosed && connectedForMs < TakeOverWindowMs;
}

TMqttFailure LossKind(qint64 connectedForMs, bool brokerClosed, int quickLossesBefore)
{
    return QuickLoss(connectedForMs, brokerClosed) && quickLossesBefore >= 1 ? TMqttFailure::TakenOver
                                                                             : TMqttFailure::Unreachable;
}

} // namespace TMqttRules
