#include "publish/ListenerState.h"

QString ListenerStatusLine(const TListenerStatus& status)
{
    const auto with = [&](const QString& text) {
        return status.Label + QStringLiteral(": ")
               + (status.Detail.isEmpty() ? text : text + QLatin1Char(' ') + status.Detail);
    };
    switch (status.State) {
    case TListenerState::Off:
        return {};
    case TListenerState::Listening:
        return with(QStringLiteral("待ち受けています"));
    case TListenerState::BackingOff:
        return with(QStringLiteral("待ち受けできません。%1 秒後に再試行します:").arg(status.RetrySeconds));
    case TListenerState::Unusable:
        return with(QStringLiteral("待ち受けできません (設定を直すまで再試行しません):"));
    }
    return {};
}

bool ListenerMissed(const TListenerStatus& status)
{
    return status.State == TListenerState::BackingOff || status.State == TListenerState::Unusable;
}

namespace TListenerRules {

TStep Decide(TListenerState state, TEvent event)
{
    const TStep stay{state, TAction::None};
    if (event == TEvent::Stop)
        return state == TListenerState::Off ? stay : TStep{TListenerState::Off, TAction::Close};
    switch (state) {
    case TListenerState::Off:
        switch (event) {
        case TEvent::Start:
            return {state, TAction::Listen};
        case TEvent::Listened:
            return {TListenerState::Listening, TAction::Serve};
        case TEvent::Failed:
            return {TListenerState::BackingOff, TAction::WaitToRetry};
        case TEvent::Impossible:
            return {TListenerState::Unusable, TAction::ReportStop};
        default:
            return stay;
        }
    case TListenerState::BackingOff:
        switch (event) {
        case TEvent::RetryDue:
            return {state, TAction::Listen};
        case TEvent::Listened:
            return {TListenerState::Listening, TAction::Recover};
        case TEvent::Failed:
            return {state, TAction::WaitToRetry};
        default:
            return stay;
        }
    case TListenerState::Listening:
    case TListenerState::Unusable:
        return stay; // started once: a new start is a Stop first
    }
    return stay;
}

} // namespace TListenerRules
