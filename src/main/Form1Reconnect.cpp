// A lost port: the adapter pulled out while online. The port is closed at once (the device can
// only come back once its old descriptor is gone), the loss is logged and shown, and the program
// waits for the device while it stays online in the window's terms. When the device is back, the
// online command's own steps run again, so the wire sees the same sequence as after a press of
// the online button. Going online at start that failed is tried again the same way.
#include "data/ExportChannels.h"
#include "data/MeasurementLog.h"
#include "main/FailureTexts.h"
#include "main/Form1.h"
#include "main/PortLostTexts.h"
#include "main/PortWait.h"
#include "main/TrayResidence.h"
#include "widgets/EventGuard.h"
#include "widgets/LongTimer.h"

#include <QDateTime>
#include <QStatusBar>
#include <QTimer>

namespace {

// How often an idle open port is looked at for a hang-up, in milliseconds.
constexpr int HangUpWatchMs = 1000;

} // namespace

void TForm1::CreatePortWatch()
{
    FPortWait = new TPortWait(this);
    FPortWait->OnTry = Guarded([this] { TryOnlineAgain(); });
    FHangUpWatch = new QTimer(this);
    FHangUpWatch->setInterval(HangUpWatchMs);
    FHangUpWatch->setTimerType(Qt::VeryCoarseTimer);
    connect(FHangUpWatch, &QTimer::timeout, this, Guarded([this] {
                if (!OnLine || FPortLost || !RS232.FOpened) {
                    FHangUpWatch->stop();
                    return;
                }
                // An exchange under way notices the hang-up itself, at its own end.
                if (!FExchangeGate.Closed() && RS232.CheckHangUp())
                    LosePort();
            }));
}

void TForm1::WatchForHangUp()
{
    if (OnLine && !FPortLost && RS232.FOpened)
        FHangUpWatch->start();
}

bool TForm1::NoticeHangUp()
{
    if (OnLine && !FPortLost && RS232.FOpened && RS232.HungUp())
        LosePort();
    return FPortLost;
}

void TForm1::LosePort()
{
    const QByteArray device = RS232.DevicePath();
    RS232.Close();
    FHangUpWatch->stop();
    FPortLost = true;
    const QDateTime now = QDateTime::currentDateTime();
    FLostSince = now.toString(QStringLiteral("HH:mm:ss"));
    WriteLog(PortLostLogLine(RS232.FPortName, device, now));
    const QString text = PortLostText(RS232.FPortName, device);
    SetStatusText(QLatin1Char('[') + FLostSince + QStringLiteral("] ") + text);
    StatusBar1->setToolTip(text); // the narrow window cuts the line short
    FTray->Notify(text, true);
    UpdateTrayState();
    FPortWait->Start(device);
}

void TForm1::PortBack()
{
    FPortLost = false;
    FPortWait->Stop();
    const QByteArray device = RS232.DevicePath();
    WriteLog(PortBackLogLine(RS232.FPortName, device, QDateTime::currentDateTime()));
    const QString text = PortBackText(RS232.FPortName, device);
    SetStatusText(text);
    FTray->Notify(text, false);
    // The countdown starts anew from the first measurement, as after the online button.
    Timer1->SetEnabled(false);
}

void TForm1::TryOnlineAgain()
{
    if (!FPortLost && !FRetryingStart) {
        FPortWait->Stop();
        return;
    }
    if (FExchangeGate.Closed() || RS232.FOpened) {
        // Something else talks to the port right now (a try already under way): later.
        FPortWait->TryFailed();
        return;
    }
    bool online = false;
    try {
        online = OnlineCommand();
    } catch (...) {
        // Online, but the first measurement failed: reported like any other, and the timer runs.
        // Not online (a settings write refused while the model was adopted): tried again later.
        if (OnLine && !FPortLost)
            EndRetrying();
        else
            FPortWait->TryFailed();
        throw;
    }
    if (online) {
        EndRetrying();
        return;
    }
    if (!FPortLost && !FRetryingStart)
        return; // ended meanwhile (a press of the button during the try)
    if (FRetryingStart) {
        SetStatusText(QStringLiteral("オンラインに失敗しました。"));
        StatusBar1->setToolTip(FOnlineFailure);
    }
    FPortWait->TryFailed();
}

void TForm1::StartRetrying()
{
    FRetryingStart = true;
    FPortWait->Start(RS232.DevicePath());
    UpdateTrayState();
}

void TForm1::EndRetrying()
{
    if (!FRetryingStart)
        return;
    FRetryingStart = false;
    if (!FPortLost)
        FPortWait->Stop();
    UpdateTrayState();
}

void TForm1::UpdateTrayState()
{
    TTrayState state;
    if (FPortLost) {
        state.Kind = TTrayState::Lost;
        state.Since = FLostSince;
    } else if (FRetryingStart) {
        state.Kind = TTrayState::Waiting;
    } else if (OnLine) {
        state.Kind = TTrayState::Online;
        state.Reading = FLastReading;
    }
    FTray->SetToolTip(TrayTipWithLogState(TrayTipText(state), FLogFailure.Failing()));
}
