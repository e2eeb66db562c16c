// The broker connection's state rules: what each event does in each state, the waits between
// attempts, and when a lost connection counts as taken over by another client with the same Id.
#include "publish/MqttState.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

namespace {

using TMqttRules::TAction;
using TMqttRules::TEvent;
using S = TMqttState;

} // namespace

TEST(MqttStateTest, EachEventInEachStateLeadsWhereTheTableSays)
{
    const struct {
        S State;
        TEvent Event;
        S Next;
        TAction Do;
    } cases[] = {
        {S::Off, TEvent::Start, S::Connecting, TAction::Attempt},
        {S::Off, TEvent::Finish, S::Off, TAction::None},
        {S::Connecting, TEvent::Connack, S::Connected, TAction::SendAll},
        {S::Connecting, TEvent::Failed, S::BackingOff, TAction::WaitToRetry},
        {S::Connecting, TEvent::Impossible, S::Unusable, TAction::ReportStop},
        // Ending during a look-up or a handshake: that attempt may still deliver the last message.
        {S::Connecting, TEvent::Finish, S::Ending, TAction::KeepDelivering},
        {S::Connecting, TEvent::RetryDue, S::Connecting, TAction::None},
        {S::Connected, TEvent::Failed, S::BackingOff, TAction::WaitToRetry},
        {S::Connected, TEvent::Impossible, S::Unusable, TAction::ReportStop},
        {S::Connected, TEvent::Finish, S::Ending, TAction::Deliver},
        {S::Connected, TEvent::Connack, S::Connected, TAction::None},
        {S::BackingOff, TEvent::RetryDue, S::Connecting, TAction::Attempt},
        {S::BackingOff, TEvent::Finish, S::Off, TAction::End},
        {S::BackingOff, TEvent::Failed, S::BackingOff, TAction::None},
        // Said once, never tried again.
        {S::Unusable, TEvent::RetryDue, S::Unusable, TAction::None},
        {S::Unusable, TEvent::Failed, S::Unusable, TAction::None},
        {S::Unusable, TEvent::Finish, S::Off, TAction::End},
        {S::Ending, TEvent::Connack, S::Ending, TAction::Deliver},
        {S::Ending, TEvent::Delivered, S::Off, TAction::End},
        {S::Ending, TEvent::Failed, S::Off, TAction::End},
        {S::Ending, TEvent::Impossible, S::Off, TAction::End},
        {S::Ending, TEvent::RetryDue, S::Ending, TAction::None},
        {S::Ending, TEvent::Finish, S::Ending, TAction::None},
    };
    for (const auto& c : cases) {
        const TMqttRules::TStep step = TMqttRules::Decide(c.State, c.Event);
        EXPECT_EQ(step.Next, c.Next) << int(c.State) << " " << int(c.Event);
        EXPECT_EQ(step.Do, c.Do) << int(c.State) << " " << int(c.Event);
    }
}

TEST(MqttStateTest, WaitsBringABrokerBackWithinSecondsAndKeepTwoLoggersWithOneIdApart)
{
    // An unreachable broker: 1 s, doubling, never more than 10 s, so a broker that comes back
    // has the latest values within seconds of its return.
    int wait = 0;
    std::vector<int> waits;
    for (int i = 0; i < 7; ++i)
        waits.push_back(wait = TMqttRules::NextReconnectDelayMs(wait, TMqttFailure::Unreachable));
    EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 8000, 10000, 10000, 10000}));
    EXPECT_EQ(TMqttRules::NextReconnectDelayMs(0, TMqttFailure::PasswordFile), 1000);
    EXPECT_EQ(TMqttRules::NextReconnectDelayMs(0, TMqttFailure::Refused), 60000);
    // Taken over: a minute, then doubling up to ten, however it was waiting before.
    wait = 0;
    waits.clear();
    for (int i = 0; i < 6; ++i)
        waits.push_back(wait = TMqttRules::NextReconnectDelayMs(wait, TMqttFailure::TakenOver));
    EXPECT_EQ(waits, (std::vector<int>{60000, 120000, 240000, 480000, 600000, 600000}));
    EXPECT_EQ(TMqttRules::NextReconnectDelayMs(4000, TMqttFailure::TakenOver), 60000);
}

TEST(MqttStateTest, OnlyConnectionsTheBrokerClosesRightAfterTheyWereMadeTwiceInARowCountAsTakenOver)
{
    const struct {
        qint64 ConnectedForMs;
        bool BrokerClosed;
        int QuickLossesBefore;
        TMqttFailure Kind;
        bool Quick;
    } cases[] = {
        {1500, true, 1, TMqttFailure::TakenOver, true},
        {TMqttRules::TakeOverWindowMs - 1, true, 3, TMqttFailure::TakenOver, true},
        {1500, true, 0, TMqttFailure::Unreachable, true}, // the first: maybe a broker stopped right then
        {TMqttRules::TakeOverWindowMs, true, 1, TMqttFailure::Unreachable, false}, // a broker that went away
        {1500, false, 1, TMqttFailure::Unreachable, false},                        // a reset, a network error
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TMqttRules::LossKind(c.ConnectedForMs, c.BrokerClosed, c.QuickLossesBefore), c.Kind)
            << c.ConnectedForMs << " " << c.QuickLossesBefore;
        EXPECT_EQ(TMqttRules::QuickLoss(c.ConnectedForMs, c.BrokerClosed), c.Quick) << c.ConnectedForMs;
    }
}

TEST(MqttStateTest, LinesSayWhatHappensNextAndTheTestSaysWhatHappened)
{
    const TMqttStatus down{S::BackingOff, TMqttFailure::Unreachable, "b:1883: Connection refused", 4};
    EXPECT_EQ(MqttStatusLine(down), "MQTT: 接続できません。4 秒後に再試行します: b:1883: Connection refused");
    EXPECT_EQ(MqttTestResultLine(down), "接続できませんでした: b:1883: Connection refused");
    const TMqttStatus takenOver{S::BackingOff, TMqttFailure::TakenOver, "x", 60};
    EXPECT_TRUE(MqttStatusLine(takenOver).contains("同じ ID の別のクライアント"))
        << MqttStatusLine(takenOver).toStdString();
    EXPECT_TRUE(MqttStatusLine({S::Unusable, TMqttFailure::None, "y", 0}).contains("再試行しません"));
    EXPECT_EQ(MqttTestResultLine({S::Connected, TMqttFailure::None, "b:1883", 0}), "接続できました: b:1883");
    EXPECT_EQ(MqttStatusLine({}), "");
}

// What the line says is what happens now: the wait only while waiting, the attempt while it runs
// (with the failure it may put right), and the window's marker shows every state but the first
// attempt, a connection and none.
TEST(MqttStateTest, TheLineSaysTheWaitOnlyWhileWaitingAndTheRetryWhileItRuns)
{
    const struct {
        TMqttStatus Status;
        QString Line;
        bool Missed;
    } cases[] = {
        {{S::Connecting, TMqttFailure::None, "b:1883", 0}, "MQTT: 接続しています b:1883", false},
        {{S::BackingOff, TMqttFailure::Unreachable, "b:1883: Connection refused", 1},
         "MQTT: 接続できません。1 秒後に再試行します: b:1883: Connection refused",
         true},
        {{S::Connecting, TMqttFailure::Unreachable, "b:1883: Connection refused", 0, 3},
         "MQTT: 再接続しています (3 回目)。前回: b:1883: Connection refused",
         true},
        {{S::Connecting, TMqttFailure::Refused, "b:1883: not authorised", 0, 1},
         "MQTT: 再接続しています (1 回目)。前回: b:1883: not authorised",
         true},
        {{S::Connected, TMqttFailure::None, "b:1883", 0}, "MQTT: 接続しました b:1883", false},
        {{S::Unusable, TMqttFailure::None, "y", 0}, "MQTT: 設定を使えません (設定を直すまで再試行しません): y", true},
        {{}, "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MqttStatusLine(c.Status), c.Line);
        EXPECT_FALSE(MqttStatusLine(c.Status).contains("秒後") && c.Status.State != S::BackingOff);
        EXPECT_EQ(BrokerMissed(c.Status), c.Missed) << c.Line.toStdString();
    }
}
