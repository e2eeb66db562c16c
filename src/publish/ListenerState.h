#pragma once
// The state of the program's HTTP listener (Prometheus' /metrics and the page), in one place, and
// the rules of how it changes; the line the tray tip, the window's marker and the standard error
// of --headless show for it. Pure.
//
//   Off         neither /metrics nor the page is on: nothing listens.
//   Listening   connections are taken on the address and port.
//   BackingOff  listening failed (the port is held by another program, the address is not on
//               this machine yet); tried again after a wait that grows with each failure
//               (publish/Backoff.h), so the port is taken within seconds once it is free.
//   Unusable    the address is no address: said once, not tried until the settings change.
//
// The owner (TPublishers) decides with TListenerRules::Decide and does the action it names; the
// outcome of a Listen is the next event.

#include <QString>

enum class TListenerState { Off, Listening, BackingOff, Unusable };

struct TListenerStatus {
    TListenerState State = TListenerState::Off;
    QString Label;        // what the user turned on: "Prometheus" (also with the page), or "ページ"
    QString Detail;       // Listening: address:port; BackingOff, Unusable: why
    int RetrySeconds = 0; // BackingOff: the wait before the next attempt

    bool operator==(const TListenerStatus&) const = default;
};

// One line for people: "Prometheus: 待ち受けています 127.0.0.1:9101", "ページ: 待ち受けできません。4
// 秒後に再試行します: 127.0.0.1:9101: (理由)" ...; empty for Off.
QString ListenerStatusLine(const TListenerStatus& status);

// True while the listener does not serve what was turned on (BackingOff, Unusable).
bool ListenerMissed(const TListenerStatus& status);

namespace TListenerRules {

enum class TEvent {
    Start,      // the settings turn /metrics or the page on
    Listened,   // a Listen succeeded
    Failed,     // a Listen failed; tried again after a wait
    Impossible, // the settings cannot work (no address): not tried again
    RetryDue,   // the wait has passed
    Stop,       // the settings turn both off, or the publishers end
};

enum class TAction {
    None,
    Listen,      // try to listen now (Listened or Failed follows)
    Serve,       // listening at once (whoever started it names the address)
    Recover,     // listening after failures: said in a line, as the failure was
    WaitToRetry, // report the failure, start the wait
    ReportStop,  // report why it cannot work
    Close,       // stop the wait, close the listener
};

struct TStep {
    TListenerState Next;
    TAction Do;
    bool operator==(const TStep&) const = default;
};

// What event does in state.
TStep Decide(TListenerState state, TEvent event);

} // namespace TListenerRules
