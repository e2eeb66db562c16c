// Start-up, going online and offline, and the close query.
#include "data/MeasurementLog.h"
#include "data/SettingsKeys.h"
#include "device/Const.h"
#include "device/VornCommands.h"
#include "main/Form1.h"
#include "main/OnlineFailure.h"
#include "main/TrayResidence.h"
#include "widgets/Controls.h"
#include "widgets/LongTimer.h"

#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <exception>

namespace {

const QString OnlineCaption = QStringLiteral("オンライン");
const QString OfflineCaption = QStringLiteral("オフライン");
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
    TimeSP->SetValue(IniFile->ReadInteger(section, Interval.FName, Interval.FIntegerDefault));
    COM_NO->SetText(QString::fromUtf8(IniFile->ReadString(section, COM.FName, COM.FStringDefault)));
    CBRun->SetChecked(IniFile->ReadBool(section, Run.FName, Run.BoolDefault()));
    BOpView->SetDown(IniFile->ReadBool(section, OptinView.FName, OptinView.BoolDefault()));
    DeviceType = 0;
    SetDeviceType(IniFile->ReadInteger(section, Settings::VornVer.FName, Settings::VornVer.FIntegerDefault));
    UpdateOptionView();
    CBONOFF->SetChecked(IniFile->ReadBool(section, SW.FName, SW.BoolDefault()));
    CBAorD->SetChecked(IniFile->ReadBool(section, IO.FName, IO.BoolDefault()));
    CBAutoONOFF->SetChecked(IniFile->ReadBool(section, Auto.FName, Auto.BoolDefault()));
    SETemp1->SetValue(IniFile->ReadInteger(section, Temp1.FName, Temp1.FIntegerDefault));
    SETemp2->SetValue(IniFile->ReadInteger(section, Temp2.FName, Temp2.FIntegerDefault));
    CBTemp1->SetItemIndex(IniFile->ReadInteger(section, Temp1sw.FName, Temp1sw.FIntegerDefault));
    CBTemp2->SetItemIndex(IniFile->ReadInteger(section, Temp2sw.FName, Temp2sw.FIntegerDefault));
    ApplyOutputMode();
    ExportCH = LoadExportChannels(*IniFile);
    SetLogFileName(MakeLogFileName(FPaths.LogFolder, QDate::currentDate()));
    DebugLog("★デバッグモード★");
    DebugLog(QByteArray("[Start Program] ") + ProgramVersionText);
    SetStatusText(QString::fromUtf8(ProgramVersionText));
    // Without a window nobody could go online by hand: the logger goes online at once (Run is
    // left as the window stored it).
    if (CBRun->Checked() || FHeadless) {
        // Hidden whether going online works or not; an error here shows the window instead.
        FStartHidden = true;
        try {
            BOnlineClick();
        } catch (...) {
            FStartHidden = false;
            throw;
        }
    }
}

void TForm1::UpdateButtons()
{
    BGetTemp->setEnabled(OnLine);
    COM_NO->setEnabled(!OnLine);
}

void TForm1::BOnlineClick()
{
    if (OnLine) {
        if (GoOffline()) {
            BOnline->setText(OnlineCaption);
            OnLine = false;
            DebugLog("OFF Line");
            Timer1->SetEnabled(false);
        } else {
            SetStatusText(QStringLiteral("オフラインに失敗しました。"));
        }
        UpdateButtons();
        return;
    }
    if (!GoOnline()) {
        SetStatusText(QStringLiteral("オンラインに失敗しました。"));
        StatusBar1->setToolTip(FOnlineFailure);
        UpdateButtons();
        return;
    }
    StatusBar1->setToolTip(QString());
    BOnline->setText(OfflineCaption);
    OnLine = true;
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
    // Gone offline meanwhile (a click during one of the waits): no timer for a closed port.
    if (OnLine) {
        SetTimer1();
        Timer1->SetEnabled(true);
    }
    UpdateButtons();
    if (onlineError)
        std::rethrow_exception(onlineError);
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
    DebugLog("Exit Program");
    auto iniFile = std::move(IniFile);
    iniFile->UpdateFile();
}
