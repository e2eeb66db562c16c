// The window and the link's state (link/LinkState.h): the online button's and the port box's
// events go to the link, which says what to do; the window does it and shows the state the link
// is in (OnLine, the button, the buttons' enabled states, the tray icon) from its one signal.
//
// A lost port: the adapter pulled out while online. The port is closed at once (the device can
// only come back once its old descriptor is gone), the loss is logged and shown, and the program
// waits for the device while it stays online in the window's terms. When the device is back, the
// online command's own steps run again, so the wire sees the same sequence as after a press of
// the online button. Going online at start that failed is waited out the same way.
#include "data/ExportChannels.h"
#include "data/MeasurementLog.h"
#include "link/PortWait.h"
#include "main/FailureTexts.h"
#include "main/Form1.h"
#include "main/PortLostTexts.h"
#include "main/TrayResidence.h"
#include "widgets/Controls.h"
#include "widgets/EventGuard.h"
#include "widgets/LongTimer.h"

#include <QDateTime>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTimer>

using TState = TLinkState::TState;
using TEvent = TLinkState::TEvent;
using TAction = TLinkState::TAction;

namespace {

const QString OnlineCaption = QStringLiteral("オンライン");
const QString OfflineCaption = QStringLiteral("オフライン");

} // namespace

void TForm1::CreateLink()
{
    FLink = new TLinkState(this);
    connect(FLink, &TLinkState::StateChanged, this, [this] { FollowLink(); });
    FPortWait = new TPortWait(this);
    FPortWait->PathInForce = [this] { return RS232.DevicePath(); };
    FPortWait->MappingFile = FPaths.SettingsFile;
    FPortWait->OnTry = Guarded([this] { Take(TEvent::DeviceAppeared); });
}

bool TForm1::PortLost() const noexcept
{
    return FLink->Reason() == TLinkState::TReason::PortLost;
}

bool TForm1::RetryingStart() const noexcept
{
    return FLink->Reason() == TLinkState::TReason::StartFailed;
}

void TForm1::Take(TEvent event)
{
    Do(FLink->Take(event, FExchangeGate.Closed()));
}

void TForm1::TakePutOffLater()
{
    if (!FLink->HasPutOff())
        return;
    // From the event loop: the exchange whose wait just ended still reads its reply.
    QTimer::singleShot(0, this, Guarded([this] { Take(TEvent::ExchangeEnded); }));
}

void TForm1::FollowLink()
{
    OnLine = FLink->UserOnline();
    BOnline->setText(OnLine ? OfflineCaption : OnlineCaption);
    if (!OnLine)
        Timer1->SetEnabled(false);
    if (FLink->State() != TState::Online)
        StopHangUpWatch();
    UpdateButtons();
    UpdateTrayState();
}

void TForm1::Do(TAction action)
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
        StatusBar1->setToolTip(FOnlineFailure);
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

bool TForm1::NoticeHangUp()
{
    if (FLink->State() == TState::Online && RS232.FOpened && RS232.HungUp())
        Take(TEvent::HangUp);
    return FLink->State() != TState::Online || !RS232.FOpened;
}

void TForm1::WatchForHangUp()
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

void TForm1::StopHangUpWatch()
{
    delete FHangUpWatch;
    FHangUpWatch = nullptr;
}

void TForm1::LosePort()
{
    const QByteArray device = RS232.DevicePath();
    StopHangUpWatch();
    RS232.Close();
    const QDateTime now = QDateTime::currentDateTime();
    FLostSince = now.toString(QStringLiteral("HH:mm:ss"));
    WriteLog(PortLostLogLine(RS232.FPortName, device, now));
    const QString text = PortLostText(RS232.FPortName, device);
    SetStatusText(PortLostStatusText(RS232.FPortName));
    StatusBar1->setToolTip(QLatin1Char('[') + FLostSince + QStringLiteral("] ") + text); // the whole text
    FTray->Notify(text, true);
    UpdateTrayState();
    if (OnLinkShown)
        OnLinkShown(text);
    FPortWait->Start();
}

void TForm1::PortBack()
{
    FPortWait->Stop();
    const QByteArray device = RS232.DevicePath();
    WriteLog(PortBackLogLine(RS232.FPortName, device, QDateTime::currentDateTime()));
    const QString text = PortBackText(RS232.FPortName, device);
    SetStatusText(text);
    FTray->Notify(text, false);
    if (OnLinkShown)
        OnLinkShown(text);
    // The countdown starts anew from the first measurement, as after the online button.
    Timer1->SetEnabled(false);
}

void TForm1::WaitAgain()
{
    if (FPortWait->Active()) {
        FPortWait->TryFailed();
        if (RetryingStart())
            StatusBar1->setToolTip(FOnlineFailure); // the latest reason
        return;
    }
    // The first failure of going online at start: shown as a lost port is shown, and waited
    // out the same way.
    const QByteArray portName = RS232.FPortName.isEmpty() ? COM_NO->Text().toUtf8() : RS232.FPortName;
    SetStatusText(StartWaitingStatusText(portName));
    StatusBar1->setToolTip(FOnlineFailure);
    if (OnLinkShown)
        OnLinkShown(QStringLiteral("オンラインに失敗しました。 ") + FOnlineFailure
                    + QStringLiteral(" 機器を待っています。"));
    FPortWait->Start();
    UpdateTrayState();
}

void TForm1::UpdateTrayState()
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
    // The publishers follow the same state: availability, the port-lost count, discovery.
    PublishLinkState(state.Kind == TTrayState::Online, state.Kind == TTrayState::Lost);
    FTray->SetToolTip(WithPublishingLines(TrayTipWithLogState(TrayTipText(state), FLogFailure.Failing())));
    FTray->SetStopped(TrayShowsStopped(state.Kind));
    UpdateStateMarker();
    if (OnStateChanged)
        OnStateChanged();
}
