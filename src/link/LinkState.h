#pragma once
// TLinkState: the state of the link to the instrument, in one place, and the rules of how it
// changes. The window and the logger without a window take their decisions from it; everything
// that shows the link (the online button, the status line, the tray icon, standard error, a
// publisher) follows its one StateChanged signal, so none of them can tell a different story.
//
//   Offline      no port open, nothing tried.
//   GoingOnline  a press of the online button is being tried: the port is open and the device
//                is asked for its version (the button still reads "go online").
//   Online       the device answered; the port is open and the timer measures.
//   Waiting      online in the user's terms, but the port is closed and its device is waited
//                for: the adapter was pulled out (Reason PortLost), or going online at start
//                failed (Reason StartFailed).
//   Trying       a try of going online while waiting (also the first one, at start).
//   Closed       the program is closing; nothing changes any more.
//
// The user's "online" (the window's OnLine) is Online, Waiting or Trying: the button then reads
// "go offline" and one press of it ends whatever is under way. Events that cannot be taken now
// (a press or a port change while a try, a going online or an exchange with the instrument is
// under way) are put off and taken when that has ended (TEvent::ExchangeEnded); two of them put
// off make one, as both mean "go offline".
//
// The class decides; the owner does the work an action names and reports the outcome as the
// next event (Answered, TryFailed, PortClosed). No widgets: Qt Core only.

#include <QObject>
#include <optional>

class TLinkState : public QObject {
    Q_OBJECT
public:
    enum class TState { Offline, GoingOnline, Online, Waiting, Trying, Closed };
    Q_ENUM(TState)
    // Why the link waits (Waiting and Trying); None in every other state.
    enum class TReason { None, PortLost, StartFailed };
    Q_ENUM(TReason)

    enum class TEvent {
        Start,          // going online at start (unattended: a failure is waited out)
        Press,          // the online button pressed (whatever it reads)
        PortChange,     // another COM name chosen
        HangUp,         // the open port's far side has gone
        DeviceAppeared, // the waited-for device path is there (or its back-off has passed)
        Answered,       // going online (a press's or a try's) succeeded
        TryFailed,      // going online (a press's or a try's) failed
        PortClosed,     // going offline closed the port (or there was none to close)
        CloseRequest,   // the program closes
        ExchangeEnded,  // an exchange, a going online or a try has ended: put-off events now
    };
    Q_ENUM(TEvent)

    // What the owner does for an event; the state has already changed to TStep::Next.
    enum class TAction {
        None,
        GoOnline,      // try going online once, for the press (Answered or TryFailed follows)
        TryAgain,      // try going online for the waiting (Answered or TryFailed follows)
        Refuse,        // a second press while going online: said so, the first goes on
        PutOff,        // kept until the exchange or try under way has ended
        EnterOnline,   // the device answered: set up the instrument, measure, run the timer
        ReportFailure, // a press's going online failed: said so, offline
        LosePort,      // close the port, say so, wait for the device
        WaitAgain,     // a try failed: say so (once), wait for the device again
        GoOffline,     // close the port (if any), end the waiting, stop the timer (PortClosed follows)
        Close,         // release everything, the program ends
    };
    Q_ENUM(TAction)

    struct TStep {
        TState Next;
        TAction Do;
        bool operator==(const TStep&) const = default;
    };
    // The rule: what event does in state. exchangeUnderWay: an exchange with the instrument
    // waits right now (a press then would cut it in half).
    static TStep Decide(TState state, TEvent event, bool exchangeUnderWay);

    explicit TLinkState(QObject* parent = nullptr);

    TState State() const noexcept { return FState; }
    TReason Reason() const noexcept { return FReason; }
    // Online in the user's terms: the button reads "go offline".
    bool UserOnline() const noexcept { return UserOnline(FState); }
    static bool UserOnline(TState state) noexcept;
    // An event was put off and waits for the end of what is under way.
    bool HasPutOff() const noexcept { return FPutOff.has_value(); }

    // Takes event: changes the state by Decide (emitting StateChanged when it changes) and
    // returns the action for the owner to do. A put-off event is kept; ExchangeEnded takes it
    // when it can be taken now and returns its action.
    TAction Take(TEvent event, bool exchangeUnderWay = false);

signals:
    void StateChanged(TLinkState::TState state);

private:
    TState FState = TState::Offline;
    TReason FReason = TReason::None;
    std::optional<TEvent> FPutOff;
};
