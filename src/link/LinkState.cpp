#include "link/LinkState.h"

using TState = TLinkState::TState;
using TEvent = TLinkState::TEvent;
using TAction = TLinkState::TAction;

TLinkState::TStep TLinkState::Decide(TState state, TEvent event, bool exchangeUnderWay)
{
    const TStep stay{state, TAction::None};
    if (state == TState::Closed)
        return stay;
    if (event == TEvent::CloseRequest)
        return {TState::Closed, TAction::Close};
    switch (state) {
    case TState::Offline:
        switch (event) {
        case TEvent::Start:
            return {TState::Trying, TAction::TryAgain};
        case TEvent::Press:
            return {TState::GoingOnline, TAction::GoOnline};
        default:
            return stay; // a port change while offline only chooses the next port
        }
    case TState::GoingOnline:
        switch (event) {
        case TEvent::Press:
            return {state, TAction::Refuse};
        case TEvent::PortChange:
            return {state, TAction::PutOff};
        case TEvent::Answered:
            return {TState::Online, TAction::EnterOnline};
        case TEvent::TryFailed:
            return {TState::Offline, TAction::ReportFailure};
        default:
            return stay; // a hang-up now makes the going online fail by itself
        }
    case TState::Online:
        switch (event) {
        case TEvent::Press:
        case TEvent::PortChange: // the link would run on a port the box no longer shows
            return {state, exchangeUnderWay ? TAction::PutOff : TAction::GoOffline};
        case TEvent::HangUp:
            return {TState::Waiting, TAction::LosePort};
        case TEvent::PortClosed:
            return {TState::Offline, TAction::None};
        default:
            return stay;
        }
    case TState::Waiting:
        switch (event) {
        case TEvent::Press:
        case TEvent::PortChange:
            return {state, TAction::GoOffline};
        case TEvent::DeviceAppeared:
            return {TState::Trying, TAction::TryAgain};
        case TEvent::PortClosed:
            return {TState::Offline, TAction::None};
        default:
            return stay;
        }
    case TState::Trying:
        switch (event) {
        case TEvent::Press:
        case TEvent::PortChange:
            return {state, TAction::PutOff};
        case TEvent::Answered:
            return {TState::Online, TAction::EnterOnline};
        case TEvent::TryFailed:
            return {TState::Waiting, TAction::WaitAgain};
        default:
            return stay; // a hang-up now makes the try fail by itself
        }
    case TState::Closed:
        break;
    }
    return stay;
}

TLinkState::TLinkState(QObject* parent) : QObject(parent) {}

bool TLinkState::UserOnline(TState state) noexcept
{
    return state == TState::Online || state == TState::Waiting || state == TState::Trying;
}

TAction TLinkState::Take(TEvent event, bool exchangeUnderWay)
{
    if (event == TEvent::ExchangeEnded) {
        if (!FPutOff || exchangeUnderWay)
            return TAction::None;
        const TEvent putOff = *FPutOff;
        if (Decide(FState, putOff, false).Do == TAction::PutOff)
            return TAction::None; // still under way (the end of an inner exchange)
        FPutOff.reset();
        return Take(putOff, false);
    }
    const TStep step = Decide(FState, event, exchangeUnderWay);
    if (step.Do == TAction::PutOff) {
        if (!FPutOff)
            FPutOff = event; // a second one means the same: go offline
        return step.Do;
    }
    if (step.Next == TState::Closed || step.Next == TState::Offline)
        FPutOff.reset();
    if (event == TEvent::Start)
        FReason = TReason::StartFailed;
    else if (step.Do == TAction::LosePort)
        FReason = TReason::PortLost;
    else if (step.Next != TState::Waiting && step.Next != TState::Trying)
        FReason = TReason::None;
    if (step.Next != FState) {
        FState = step.Next;
        emit StateChanged(FState);
    }
    return step.Do;
}
