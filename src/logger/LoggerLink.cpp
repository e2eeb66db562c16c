// The logger and the link's state (link/LinkState.h): the online command's and the port's events
// go to the link, which says what to do; the logger does it, and its state shown (OnLine, the
// timer, the publishers, what the front ends show) follows the link's one signal.
//
// A lost port: the adapter pulled out while online. The port is closed at once (the device can
// only come back once its old descriptor is gone), the loss is logged and shown, and the logger
// waits for the device while it stays online in the user's terms. When the device is back, the
// online command's own steps run again, so the wire sees the same sequence as after a press of
// the online button. Going online at start that failed is waited out the same way.
#include "data/MeasurementLog.h"
#include "link/PortWait.h"
#include "logger/EventGuard.h"
#include "logger/Logger.h"
#include "logger/LongTimer.h"
#include "publish/Publishers.h"

#include <QDateTime>
#include <QSocketNotifier>
#include <QTimer>

using TState = TLinkState::TState;
using TEvent = TLinkState::TEvent;
using TAction = TLinkState::TAction;

void TLogger::CreateLink()
{
    FLink = new TLinkState(this);
    connect(FLink, &TLinkState::StateChanged, this, [this] { FollowLink(); });
    FPortWait = new TPortWait(this);
    FPortWait->PathInForce = [this] { return RS232.DevicePath(); };
    FPortWait->MappingFile = FPaths.SettingsFile;
    FPortWait->OnTry = Guarded([this] { Take(TEvent::DeviceAppeared); });
}

bool TLogger::PortLost() const noexcept
{
    return FLink->Reason() == TLinkState::TReason::PortLost;
}

bool TLogger::RetryingStart() const noexcept
{
    return FLink->Reason() == TLinkState::TReason::StartFailed;
}

void TLogger::Take(TEvent event)
{
    Do(FLink->Take(event, FExchangeGate.Closed()));
}

void TLogger::TakePutOffLater()
{
    if (!FLink->HasPutOff())
        return;
    // From the event loop: the exchange whose wait just ended still reads its reply.
    QTimer::singleShot(0, this, Guarded([this] { Take(TEvent::ExchangeEnded); }));
}

void TLogger::FollowLink()
{
    FOnLine = FLink->UserOnline();
    if (!FOnLine)
        FTimer1->SetEnabled(false);
    if (FLink->State() != TState::Online)
        StopHangUpWatch();
    UpdateShownState();
}

void TLogger::Do(TAction action)
{
    switch (action) {
    case TAction::None:
    case TAction::PutOff:
    case TAction::EnterOnline: // OnlineCommand goes on with it
        return;
    case TAction::GoOnline:
    case TAction::TryAgain:
        OnlineCommand();
        return;
    case TAction::Refuse:
        // The first press goes on; this one is told as the button always told it.
        SetStatusText(QStringLiteral("オンラインに失敗しました。"));
        return;
    case TAction::ReportFailure:
        SetStatusText(QStringLiteral("オンラインに失敗しました。"));
        SetStatusTip(FOnlineFailure);
        return;
    case TAction::LosePort:
        LosePort();
        return;
    case TAction::WaitAgain:
        WaitAgain();
        return;
    case TAction::GoOffline:
        OfflineCommand();
        return;
    case TAction::Close:
        FPortWait->Stop();
        StopHangUpWatch();
        RS232.Close();
        return;
    }
}

bool TLogger::NoticeHangUp()
{
    if (FLink->State() == TState::Online && RS232.FOpened && RS232.HungUp())
        Take(TEvent::HangUp);
    return FLink->State() != TState::Online || !RS232.FOpened;
}

void TLogger::WatchForHangUp()
{
    if (FLink->State() != TState::Online || !RS232.FOpened)
        return;
    if (FHangUpWatch && FHangUpWatch->socket() != RS232.FHandle)
        StopHangUpWatch();
    if (!FHangUpWatch) {
        // The event loop watches the descriptor: a hang-up makes it readable (end of file), so
        // nothing wakes the program while the line is quiet.
        FHangUpWatch = new QSocketNotifier(RS232.FHandle, QSocketNotifier::Read, this);
        connect(FHangUpWatch, &QSocketNotifier::activated, this, Guarded([this] {
                    if (FLink->State() != TState::Online || !RS232.FOpened) {
                        StopHangUpWatch();
                        return;
                    }
                    // Readable without a hang-up: bytes nobody asked for, which stay waiting for
                    // the next exchange (as the protocol says); or an exchange under way, which
                    // notices a hang-up itself. Either way the watch rests until the exchange
                    // after it has ended.
                    if (FExchangeGate.Closed() || !RS232.CheckHangUp()) {
                        FHangUpWatch->setEnabled(false);
                        return;
                    }
                    NoticeHangUp();
                }));
    }
    FHangUpWatch->setEnabled(true);
}

void TLogger::StopHangUpWatch()
{
    delete FHangUpWatch;
    FHangUpWatch = nullptr;
}

void TLogger::LosePort()
{
    const QByteArray device = RS232.DevicePath();
    StopHangUpWatch();
    RS232.Close();
    const QDateTime now = QDateTime::currentDateTime();
    FLostSince = now.toString(QStringLiteral("HH:mm:ss"));
    WriteLog(PortLostLogLine(RS232.FPortName, device, now));
    const QString text = PortLostText(RS232.FPortName, device);
    SetStatusText(PortLostStatusText(RS232.FPortName));
    SetStatusTip(QLatin1Char('[') + FLostSince + QStringLiteral("] ") + text); // the whole text
    emit PortNotice(text, true);
    UpdateShownState();
    emit LinkShown(text);
    FPortWait->Start();
}

void TLogger::PortBack()
{
    FPortWait->Stop();
    const QByteArray device = RS232.DevicePath();
    WriteLog(PortBackLogLine(RS232.FPortName, device, QDateTime::currentDateTime()));
    const QString text = PortBackText(RS232.FPortName, device);
    SetStatusText(text);
    emit PortNotice(text, false);
    emit LinkShown(text);
    // The countdown starts anew from the first measurement, as after the online button.
    FTimer1->SetEnabled(false);
}

void TLogger::WaitAgain()
{
    if (FPortWait->Active()) {
        FPortWait->TryFailed();
        if (RetryingStart())
            SetStatusTip(FOnlineFailure); // the latest reason
        return;
    }
    // The first failure of going online at start: shown as a lost port is shown, and waited
    // out the same way.
    const QByteArray portName = RS232.FPortName.isEmpty() ? FPort : RS232.FPortName;
    SetStatusText(StartWaitingStatusText(portName));
    SetStatusTip(FOnlineFailure);
    emit LinkShown(QStringLiteral("オンラインに失敗しました。 ") + FOnlineFailure
                   + QStringLiteral(" 機器を待っています。"));
    FPortWait->Start();
    UpdateShownState();
}

TTrayState TLogger::ShownState() const
{
    TTrayState state;
    const bool waiting = FLink->State() == TState::Waiting || FLink->State() == TState::Trying;
    if (waiting && PortLost()) {
        state.Kind = TTrayState::Lost;
        state.Since = FLostSince;
    } else if (waiting && FPortWait->Active()) { // (not during the first try at start)
        state.Kind = TTrayState::Waiting;
    } else if (FLink->State() == TState::Online) {
        state.Kind = TTrayState::Online;
        state.Reading = FLastReading;
    }
    return state;
}

void TLogger::UpdateShownState()
{
    // The publishers follow the state shown: availability, the port-lost count, discovery.
    const TTrayState state = ShownState();
    FPublishers->LinkChanged({state.Kind == TTrayState::Online, state.Kind == TTrayState::Lost, FVersionLine.toUtf8(),
                              FDeviceType, FInterval, OutputTerminalChannel()});
    emit StateChanged();
}
