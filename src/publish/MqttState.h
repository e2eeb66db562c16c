#pragma once
// The state of one connection to an MQTT broker, in one place, and the rules of how it changes;
// the line the tray tip, the window and the standard error of --headless show for it. Pure.
//
//   Off         not configured, or ended: nothing is tried.
//   Connecting  an attempt under way: the name's look-up, TCP, TLS, the broker's CONNACK. After
//               a failure (Retry > 0) it keeps the failure and its reason until this attempt ends.
//   Connected   the broker took the login; publishing.
//   BackingOff  an attempt failed or the connection was lost (Failure says how); the next
//               attempt comes after a wait that grows with each failure.
//   Unusable    a setting or the library makes a connection impossible: said once, never tried
//               again until the settings change.
//   Ending      the client is finishing: what is still to deliver goes out, then it disconnects.
//
// The connection's thread decides with TMqttRules::Decide and does the action it names; the
// outcome is the next event.

#include <QString>

enum class TMqttState { Off, Connecting, Connected, BackingOff, Unusable, Ending };

// Why a connection is backing off.
enum class TMqttFailure {
    None,
    Unreachable,  // no connection: the name, the network, a refusing port, no answer, TLS
    Refused,      // the broker refused the login (wrong password, not authorised)
    TakenOver,    // another client with the same Id took the connection right after it was made
    PasswordFile, // the password file cannot be used (read again at the next attempt)
};

struct TMqttStatus {
    TMqttState State = TMqttState::Off;
    TMqttFailure Failure = TMqttFailure::None; // BackingOff, and Connecting again after it: the last failure
    QString Detail;                            // why (BackingOff, Unusable, a retry), else the broker
    int RetrySeconds = 0;                      // BackingOff: the wait before the next attempt
    int Retry = 0; // Connecting: the attempts since the last failure-free one (1: the first retry)

    bool operator==(const TMqttStatus&) const = default;
};

// True while the broker takes what is published.
inline bool BrokerReached(const TMqttStatus& status)
{
    return status.State == TMqttState::Connected;
}

// True while the broker is not reached whatever the cause: a failure waited out or tried again, a
// setting that cannot work, the end. (Not for the first attempt, nor while connected or off.)
inline bool BrokerMissed(const TMqttStatus& status)
{
    return status.State != TMqttState::Off && status.State != TMqttState::Connected
           && !(status.State == TMqttState::Connecting && status.Retry == 0);
}

// One line for people, saying what happens now: "MQTT: 接続しています broker:1883", "MQTT: 接続できま
// せん。10 秒後に再試行します: (理由)" while waiting, "MQTT: 再接続しています (3 回目)。前回: (理由)" while
// a retry runs ...; empty for Off.
QString MqttStatusLine(const TMqttStatus& status);

// What a connection test found, for the dialog: said as what happened ("接続できました: ...",
// "接続できませんでした: ...", "ログインを拒否されました: ..."), not what would happen next.
QString MqttTestResultLine(const TMqttStatus& status);

namespace TMqttRules {

enum class TEvent {
    Start,      // the client was made
    Connack,    // the broker accepted the connection
    Failed,     // the attempt or the connection failed; retried after a wait
    Impossible, // the attempt cannot work (a setting, the library): not retried
    RetryDue,   // the wait has passed
    Finish,     // the owner ends the client (the last message to deliver, if connected)
    Delivered,  // everything to deliver at the end was acknowledged, or its time ran out
};

enum class TAction {
    None,
    Attempt,        // make a fresh connection attempt
    SendAll,        // send the latest payload of every topic
    WaitToRetry,    // drop the connection, report the failure, start the wait
    ReportStop,     // drop the connection, report why it is impossible
    Deliver,        // send the last message, wait for its acknowledgement (Delivered follows)
    KeepDelivering, // finishing while connecting: once connected, send all and the last message
    End,            // disconnect (when connected), drop everything, end the thread
};

struct TStep {
    TMqttState Next;
    TAction Do;
    bool operator==(const TStep&) const = default;
};

// What event does in state.
TStep Decide(TMqttState state, TEvent event);

// The wait before the next attempt, in milliseconds. previousMs is the wait used last (0: none
// yet, or the connection had held). Unreachable and PasswordFile: the common back-off
// (publish/Backoff.h: 1 s, doubling up to 10 s), so a broker that comes back (or a password file
// put right) is taken within seconds; Refused: a minute (the password file is read again at each
// attempt); TakenOver: a minute, doubling up to ten, so two loggers with one Id do not take the
// connection from each other every second.
int NextReconnectDelayMs(int previousMs, TMqttFailure failure);

// How long a connection must have held for its loss to count as the broker's going away rather
// than another client with the same Id taking it over.
inline constexpr int TakeOverWindowMs = 10000;

// A loss the broker caused (brokerClosed: it closed the socket) within TakeOverWindowMs of the
// connection is a quick loss. One may be a broker that stops right after a connection; a second in
// a row (quickLossesBefore, the quick losses since a connection last held) is another client with
// the same Id taking the connection each time. How a connection lost after connectedForMs is
// counted: TakenOver or Unreachable.
TMqttFailure LossKind(qint64 connectedForMs, bool brokerClosed, int quickLossesBefore);
// Whether a loss after connectedForMs is a quick loss.
bool QuickLoss(qint64 connectedForMs, bool brokerClosed);

} // namespace TMqttRules
