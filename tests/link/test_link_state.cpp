// The link's state: every event in every state, and what a put-off event becomes.
#include "link/LinkState.h"

#include <gtest/gtest.h>
#include <map>

using TState = TLinkState::TState;
using TEvent = TLinkState::TEvent;
using TAction = TLinkState::TAction;
using TStep = TLinkState::TStep;

namespace {

const TState States[] = {TState::Offline, TState::GoingOnline, TState::Online,
                         TState::Waiting, TState::Trying,      TState::Closed};
const TEvent Events[] = {TEvent::Start,          TEvent::Press,        TEvent::PortChange, TEvent::HangUp,
                         TEvent::DeviceAppeared, TEvent::Answered,     TEvent::TryFailed,  TEvent::PortClosed,
                         TEvent::CloseRequest,   TEvent::ExchangeEnded};

} // namespace

TEST(LinkState, EveryEventInEveryStateFollowsTheTable)
{
    // Rows where something happens; every other pair of state and event changes nothing and
    // asks for nothing. With an exchange under way only the online state answers differently.
    struct Row {
        TState State;
        TEvent Event;
        TStep Idle; // no exchange under way
        TStep InExchange;
    };
    const auto same = [](TState state, TEvent event, TStep step) { return Row{state, event, step, step}; };
    const Row rows[] = {
        same(TState::Offline, TEvent::Start, {TState::Trying, TAction::TryAgain}),
        same(TState::Offline, TEvent::Press, {TState::GoingOnline, TAction::GoOnline}),
        same(TState::Offline, TEvent::CloseRequest, {TState::Closed, TAction::Close}),
        same(TState::GoingOnline, TEvent::Press, {TState::GoingOnline, TAction::Refuse}),
        same(TState::GoingOnline, TEvent::PortChange, {TState::GoingOnline, TAction::PutOff}),
        same(TState::GoingOnline, TEvent::Answered, {TState::Online, TAction::EnterOnline}),
        same(TState::GoingOnline, TEvent::TryFailed, {TState::Offline, TAction::ReportFailure}),
        same(TState::GoingOnline, TEvent::CloseRequest, {TState::Closed, TAction::Close}),
        {TState::Online, TEvent::Press, {TState::Online, TAction::GoOffline}, {TState::Online, TAction::PutOff}},
        {TState::Online, TEvent::PortChange, {TState::Online, TAction::GoOffline}, {TState::Online, TAction::PutOff}},
        same(TState::Online, TEvent::HangUp, {TState::Waiting, TAction::LosePort}),
        same(TState::Online, TEvent::PortClosed, {TState::Offline, TAction::None}),
        same(TState::Online, TEvent::CloseRequest, {TState::Closed, TAction::Close}),
        same(TState::Waiting, TEvent::Press, {TState::Waiting, TAction::GoOffline}),
        same(TState::Waiting, TEvent::PortChange, {TState::Waiting, TAction::GoOffline}),
        same(TState::Waiting, TEvent::DeviceAppeared, {TState::Trying, TAction::TryAgain}),
        same(TState::Waiting, TEvent::PortClosed, {TState::Offline, TAction::None}),
        same(TState::Waiting, TEvent::CloseRequest, {TState::Closed, TAction::Close}),
        same(TState::Trying, TEvent::Press, {TState::Trying, TAction::PutOff}),
        same(TState::Trying, TEvent::PortChange, {TState::Trying, TAction::PutOff}),
        same(TState::Trying, TEvent::Answered, {TState::Online, TAction::EnterOnline}),
        same(TState::Trying, TEvent::TryFailed, {TState::Waiting, TAction::WaitAgain}),
        same(TState::Trying, TEvent::CloseRequest, {TState::Closed, TAction::Close}),
    };
    std::map<std::pair<TState, TEvent>, Row> table;
    for (const Row& row : rows)
        table.emplace(std::pair{row.State, row.Event}, row);
    for (const TState state : States)
        for (const TEvent event : Events)
            for (const bool exchange : {false, true}) {
                const auto found = table.find({state, event});
                const TStep expected = found == table.end() ? TStep{state, TAction::None}
                                       : exchange           ? found->second.InExchange
                                                            : found->second.Idle;
                EXPECT_EQ(TLinkState::Decide(state, event, exchange), expected)
                    << int(state) << " " << int(event) << " exchange " << exchange;
            }
}

TEST(LinkState, OnlineInTheUsersTermsIsOnlineWaitingOrTrying)
{
    for (const TState state : States)
        EXPECT_EQ(TLinkState::UserOnline(state),
                  state == TState::Online || state == TState::Waiting || state == TState::Trying)
            << int(state);
}

TEST(LinkState, OneSignalPerChangeAndTheReasonOfTheWaiting)
{
    TLinkState link;
    QList<TState> changed;
    QObject::connect(&link, &TLinkState::StateChanged, [&](TState state) { changed << state; });
    EXPECT_EQ(link.Take(TEvent::Start), TAction::TryAgain);
    EXPECT_EQ(link.Reason(), TLinkState::TReason::StartFailed);
    EXPECT_EQ(link.Take(TEvent::TryFailed), TAction::WaitAgain);
    EXPECT_EQ(link.Take(TEvent::HangUp), TAction::None) << "no port to hang up";
    EXPECT_EQ(link.Take(TEvent::DeviceAppeared), TAction::TryAgain);
    EXPECT_EQ(link.Take(TEvent::Answered), TAction::EnterOnline);
    EXPECT_EQ(link.Reason(), TLinkState::TReason::None);
    EXPECT_EQ(link.Take(TEvent::HangUp), TAction::LosePort);
    EXPECT_EQ(link.Reason(), TLinkState::TReason::PortLost);
    EXPECT_EQ(link.Take(TEvent::DeviceAppeared), TAction::TryAgain);
    EXPECT_EQ(link.Reason(), TLinkState::TReason::PortLost) << "a try keeps why it waits";
    const QList<TState> seen = {TState::Trying, TState::Waiting, TState::Trying,
                                TState::Online, TState::Waiting, TState::Trying};
    EXPECT_EQ(changed, seen);
}

TEST(LinkState, PutOffEventsAreTakenOnceWhenWhatWasUnderWayHasEnded)
{
    struct Case {
        const char* What;
        TState From;    // reached by the events below
        TEvent Outcome; // how the try or exchange ends
        bool Exchange;  // an exchange under way (online) rather than a try
        TAction AtEnd;  // the action of the put-off event at the end
    };
    const Case cases[] = {
        {"two presses during a try that fails", TState::Trying, TEvent::TryFailed, false, TAction::GoOffline},
        {"two presses during a try that succeeds", TState::Trying, TEvent::Answered, false, TAction::GoOffline},
        {"two presses during an exchange", TState::Online, TEvent::ExchangeEnded, true, TAction::GoOffline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TLinkState link;
        if (c.From == TState::Trying) {
            link.Take(TEvent::Start);
        } else {
            link.Take(TEvent::Press);
            link.Take(TEvent::Answered);
        }
        ASSERT_EQ(link.State(), c.From);
        EXPECT_EQ(link.Take(TEvent::Press, c.Exchange), TAction::PutOff);
        EXPECT_EQ(link.Take(TEvent::Press, c.Exchange), TAction::PutOff);
        EXPECT_EQ(link.Take(TEvent::ExchangeEnded, true), TAction::None) << "an inner exchange ended";
        if (c.Outcome != TEvent::ExchangeEnded)
            link.Take(c.Outcome);
        EXPECT_TRUE(link.HasPutOff());
        EXPECT_EQ(link.Take(TEvent::ExchangeEnded), c.AtEnd);
        EXPECT_FALSE(link.HasPutOff()) << "two presses make one";
        EXPECT_EQ(link.Take(TEvent::ExchangeEnded), TAction::None);
        EXPECT_EQ(link.Take(TEvent::PortClosed), TAction::None);
        EXPECT_EQ(link.State(), TState::Offline);
    }
    // A port change put off while a press goes online is dropped when it fails: offline already.
    TLinkState link;
    link.Take(TEvent::Press);
    EXPECT_EQ(link.Take(TEvent::PortChange), TAction::PutOff);
    EXPECT_EQ(link.Take(TEvent::TryFailed), TAction::ReportFailure);
    EXPECT_EQ(link.Take(TEvent::ExchangeEnded), TAction::None);
    EXPECT_EQ(link.State(), TState::Offline);
    // A close request forgets what was put off.
    link.Take(TEvent::Start);
    link.Take(TEvent::Press);
    EXPECT_EQ(link.Take(TEvent::CloseRequest), TAction::Close);
    EXPECT_FALSE(link.HasPutOff());
}
