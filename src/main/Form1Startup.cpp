// Start-up, going online and offline, and the close query.
#include "data/MeasurementLog.h"
#include "data/SettingsKeys.h"
#include "device/Const.h"
#include "device/VornCommands.h"
#include "link/PortWait.h"
#include "main/Form1.h"
#include "main/OnlineFailure.h"
#include "main/PortLostTexts.h"
#include "main/TrayResidence.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"
#include "widgets/LongTimer.h"

#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <exception>

namespace {

// "# Vorn meter Version0.05 with " + the version reply: the log's header line of a connection.
const QByteArray ConnectionHeader = QByteArray("# ") + ProgramVersionText + " with ";

// Bytes discarded after the lone CR are read one at a time while more wait; a device that
// streams without pause would keep that loop going for ever, so it stops after this many.
constexpr int MaxDiscardedBytes = 4 * InQueueSize;

void DebugLog(const QByteArray& message)
{
    if constexpr (DebugMode)
        WriteLog(message);
}

} // namespace

void TForm1::FormCreate(TStartMode mode)
{
    using namespace Settings;
    FHeadless = mode == TStartMode::Headless;
    setWindowTitle(QStringLiteral("Vorn meter [0.05]"));
    COM_NO->SetItemIndex(0);
    OnLine = false;
    UpdateButtons();
    if (!FHeadless)
        FTray->AddIcon();
    IniFile = std::make_unique<TIniFile>(FPaths.SettingsFile);
    const QByteArray section = Section;
    TimeSP->SetValue(IniFile->ReadInteger(section, Interval.Name, Interval.IntegerDefault));
    COM_NO->SetText(QString::fromUtf8(IniFile->ReadString(section, COM.Name, COM.StringDefault)));
    CBRun->SetChecked(IniFile->ReadBool(section, Run.Name, Run.BoolDefault()));
    BOpView->SetDown(IniFile->ReadBool(section, OptinView.Name, OptinView.BoolDefault()));
    DeviceType = 0;
    SetDeviceType(IniFile->ReadInteger(section, Settings::VornVer.Name, Settings::VornVer.IntegerDefault));
    UpdateOptionView();
    CBONOFF->SetChecked(IniFile->ReadBool(section, SW.Name, SW.BoolDefault()));
    CBAorD->SetChecked(IniFile->ReadBool(section, IO.Name, IO.BoolDefault()));
    CBAutoONOFF->SetChecked(IniFile->ReadBool(section, Auto.Name, Auto.BoolDefault()));
    SETemp1->SetValue(IniFile->ReadInteger(section, Temp1.Name, Temp1.IntegerDefault));
    SETemp2->SetValue(IniFile->ReadInteger(section, Temp2.Name, Temp2.IntegerDefault));
    CBTemp1->SetItemIndex(IniFile->ReadInteger(section, Temp1sw.Name, Temp1sw.IntegerDefault));
    CBTemp2->SetItemIndex(IniFile->ReadInteger(section, Temp2sw.Name, Temp2sw.IntegerDefault));
    ApplyOutputMode();
    ExportCH = LoadExportChannels(*IniFile);
    SetLogFileName(MakeLogFileName(FPaths.LogFolder, QDate::currentDate()));
    StartPublishers();
    UpdateTrayState();
    DebugLog("★デバッグモード★");
    DebugLog(QByteArray("[Start Program] ") + ProgramVersionText);
    SetStatusText(QString::fromUtf8(ProgramVersionText));
    // Without a window nobody could go online by hand: the logger goes online at once (Run is
    // left as the window stored it). Unattended, a failure is waited out: the instrument may
    // come later (a log-in before it is plugged in).
    if (CBRun->Checked() || FHeadless) {
        // Hidden whether going online works or not; an error here shows the window instead.
        FStartHidden = true;
        try {
            Take(TLinkState::TEvent::Start);
        } catch (...) {
            FStartHidden = false;
            throw;
        }
    }
}

void TForm1::UpdateButtons()
{
    // Measuring by hand only while the port is there; the port chosen only while offline.
    const TLinkState::TState state = FLink->State();
    BGetTemp->setEnabled(state == TLinkState::TState::Online);
    COM_NO->setEnabled(state == TLinkState::TState::Offline);
}

void TForm1::BOnlineClick()
{
    Take(TLinkState::TEvent::Press);
}

void TForm1::OfflineCommand()
{
    const bool endsWaiting = FLink->State() != TLinkState::TState::Online;
    if (!GoOffline()) {
        SetStatusText(QStringLiteral("オフラインに失敗しました。"));
        return;
    }
    DebugLog("OFF Line");
    if (endsWaiting) {
        // The status line said that the device is waited for: no more.
        SetStatusText(WaitingEndedText());
        StatusBar1->setToolTip(QString());
    }
    Take(TLinkState::TEvent::PortClosed); // offline: the button, the timer, the tray follow
}

bool TForm1::OnlineCommand()
{
    const TLinkState::TReason waitedFor = FLink->Reason();
    bool answered = false;
    try {
        answered = GoOnline();
    } catch (...) {
        Take(TLinkState::TEvent::TryFailed);
        throw;
    }
    if (!answered || FLink->State() == TLinkState::TState::Closed) {
        Take(TLinkState::TEvent::TryFailed);
        Take(TLinkState::TEvent::ExchangeEnded);
        return false;
    }
    StatusBar1->setToolTip(QString());
    Take(TLinkState::TEvent::Answered); // online: the button and the tray follow
    if (waitedFor == TLinkState::TReason::PortLost) {
        PortBack();
    } else if (waitedFor == TLinkState::TReason::StartFailed && FPortWait->Active()) {
        FPortWait->Stop();
        if (OnLinkShown)
            OnLinkShown(OnlineAfterWaitingText(RS232.FPortName, RS232.DevicePath()));
    } else if (OnOnline) {
        OnOnline();
    }
    // The rest may fail: a refused settings write while the output mode is applied or the status
    // mirrored, a first measurement whose reply is no number or whose export file cannot be
    // written. It is reported, but the timer still starts and the buttons follow: an unattended
    // logger must not stay online without ever measuring again.
    std::exception_ptr onlineError;
    try {
        ApplyOutputMode();
        GetStatus();
        DebugLog("ON Line");
        Timer1Timer();
    } catch (...) {
        onlineError = std::current_exception();
    }
    // Lost meanwhile (the line gone in one of the waits): the waiting's ticks keep the export
    // files saying that the value is gone, as before the loss.
    if (OnLine) {
        SetTimer1();
        Timer1->SetEnabled(true);
        WatchForHangUp();
    }
    UpdateButtons();
    UpdateTrayState();
    // A press or a port change put off while this ran is taken now.
    Take(TLinkState::TEvent::ExchangeEnded);
    if (onlineError)
        std::rethrow_exception(onlineError);
    return true;
}

bool TForm1::GoOnline()
{
    if constexpr (DebugMode) {
        WriteLog("ONLine");
        SetStatusText(QStringLiteral("Run ONLine"));
    }
    if (RS232.FOpened) {
        FOnlineFailure = OnlineFailureText(TOnlineFailure::PortAlreadyOpen, RS232.FPortName, RS232.DevicePath(), 0);
        return false;
    }
    const QByteArray portText = COM_NO->Text().toUtf8();
    DebugLog(portText + "をオープン");
    RS232.Setup(portText, 9600);
    if (!RS232.Open()) {
        DebugLog(portText + "のオープンに失敗しました。");
        FOnlineFailure =
            OnlineFailureText(TOnlineFailure::OpenRefused, RS232.FPortName, RS232.DevicePath(), RS232.LastOpenError());
        return false;
    }
    DebugLog("オープン成功(" + RS232.FPortName + ")");
    QString previousVersionText;
    try {
        RS232.WriteStr(VornCommand::LoneCR);
        ExchangeDelay(VornCommand::WaitAfterLoneCR);
        for (int discarded = 0; discarded < MaxDiscardedBytes && RS232.InCount() > 0; ++discarded)
            RS232.ReadChar();
        RS232.WriteStr(VornCommand::Version);
        ExchangeDelay(VornCommand::WaitAfterVersion);
        if (RS232.InCount() == 0) {
            RS232.Close();
            FOnlineFailure = OnlineFailureText(TOnlineFailure::NoAnswer, RS232.FPortName, RS232.DevicePath(), 0);
            return false;
        }
        const QByteArray version = RS232.ReadLine();
        previousVersionText = VornVer->text();
        SetTextFromStart(VornVer, QString::fromUtf8(version));
        WriteLog(ConnectionHeader + version);
        SetDeviceType(ModelFromVersionLine(version, DeviceType));
    } catch (...) {
        // An error that ends going online (a refused settings write while the model is adopted)
        // must not leave the port open: the next try would find it taken. Nor does the window
        // show a connection that is not there.
        RS232.Close();
        if (!previousVersionText.isNull())
            SetTextFromStart(VornVer, previousVersionText);
        throw;
    }
    return true;
}

bool TForm1::GoOffline()
{
    if constexpr (DebugMode) {
        WriteLog("OFFLime");
        SetStatusText(QStringLiteral("Run OFFLine"));
    }
    if (FLink->State() != TLinkState::TState::Online) {
        // Nothing to close but the waiting.
        FPortWait->Stop();
        RS232.Close();
        VornVer->clear();
        VornSTATUS->clear();
        return true;
    }
    if (!RS232.FOpened)
        return false;
    if (RS232.Close()) {
        VornVer->clear();
        VornSTATUS->clear();
        return true;
    }
    DebugLog("[Error] " + RS232.FPortName + "のクローズに失敗しました。");
    return false;
}

void TForm1::FormCloseQuery()
{
    if (!IniFile)
        return; // already closed once
    FTray->RemoveIcon();
    // Nothing is waited for any more, and the port is released now rather than with the process.
    Take(TLinkState::TEvent::CloseRequest);
    FPublishers->Stop(); // "offline" to the broker
    DebugLog("Exit Program");
    auto iniFile = std::move(IniFile);
    iniFile->UpdateFile();
}
