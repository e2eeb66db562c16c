#pragma once
// TForm1: the main window and the controller of the logger.
//
// The window's controls are the controller's working state: the handlers read the check boxes,
// spin edits and combo boxes directly and write their results into edits, the status line and
// check boxes. The controller is spread over a few files of this one class by concern:
//   Form1.cpp          construction, handler wiring, menu commands, option view, showing
//                      (FormShow), minimising into the tray, close
//   Form1Layout.cpp    the controls: names, places, texts, ranges, fonts, tab order
//   Form1Startup.cpp   start-up, going online and offline
//   Form1Output.cpp    the output terminal: model, output mode, status mirror, exchange waits
//   Form1Measure.cpp   the measurement cycle, automatic switching, interval and thresholds
//   Form1Export.cpp    the export settings dialog's command
//   Form1Link.cpp      following the link's state: the online button's events, a lost port,
//                      waiting for the device, going online again, the hang-up watch
//   Form1Publish.cpp   the publishers (MQTT, Prometheus) and the "Publishing" command
//   Form1Failures.cpp  a log that cannot be written and export errors: the tray tip, the
//                      window's warning sign, and standard error without a window
// and pieces of their own it drives, among them:
//   TrayResidence.cpp  TTrayResidence: the notification area icon, hiding into it, showing again
//   ExchangeGate.cpp   TExchangeGate: what is put off while an exchange waits for the instrument
//   SwitchRule.cpp, OnlineFailure.cpp, PortLostTexts.cpp: switching, going online's advice,
//                      the link's texts (status line, tray tip)
// The link's state and the waiting for a device live in src/link/ (no widgets):
//   link/LinkState.cpp TLinkState: offline, going online, online, waiting, trying; the rules
//   link/PortWait.cpp  TPortWait: when to try a lost or missing device again (file watches)

#include "data/ExportChannels.h"
#include "data/IniFile.h"
#include "data/ProgramPaths.h"
#include "device/RS232.h"
#include "link/LinkState.h"
#include "main/ExchangeGate.h"
#include "main/RecurringError.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class TCheckBox;
class TComboBox;
class TLongTimer;
class TPortWait;
class QSocketNotifier;
class TSpeedButton;
class TSpinEdit;
class TAboutBox;
class TExportFileDataForm;
class TTrayResidence;
class TPublishers;
class TPublishSettingsForm;

// How the program was started: with its window, or without one (--headless: no window, no
// notification area icon, errors on standard error, online at start whatever Run says).
enum class TStartMode { Window, Headless };

class TForm1 : public QWidget {
public:
    explicit TForm1(TProgramPaths paths, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- Components, in the window's declaration order; each Qt object name is the name here.
    // The names are the designer's (kept so that the settings, the tests and the screenshots
    // agree on them); each comment gives the caption or the role.
    QStatusBar* StatusBar1 = nullptr;   // the status line along the bottom (last measurement, messages)
    TSpinEdit* TimeSP = nullptr;        // the measuring interval in minutes
    QLabel* Label3 = nullptr;           // "分毎に測定", beside TimeSP
    QPushButton* BOnline = nullptr;     // "オンライン" / "オフライン": goes online or offline
    TComboBox* COM_NO = nullptr;        // the port name, COM1 to COM4 (or typed)
    QLabel* Label4 = nullptr;           // "Vornの接続ポート", beside COM_NO
    TLongTimer* Timer1 = nullptr;       // the measuring timer (interval from TimeSP)
    TCheckBox* CBRun = nullptr;         // "起動時にオンラインにする"
    QMenu* PopupMenu1 = nullptr;        // the window's context menu
    QAction* About1 = nullptr;          // menu item "About"
    QAction* Exit1 = nullptr;           // menu item "Exit"
    QAction* ViewLOGFILE1 = nullptr;    // menu item "View LOG"
    QPushButton* BGetTemp = nullptr;    // "温度測定": one measurement now
    QFrame* Bevel1 = nullptr;           // the line between the columns; its width is a column's
    TSpeedButton* BOpView = nullptr;    // ">>" / "<<": shows or hides the option column
    QLineEdit* VornVer = nullptr;       // the instrument's version line (read-only)
    TCheckBox* CBAorD = nullptr;        // "CH4を出力端子にする" (CH3 on model 2): the output mode
    QFrame* PDigital = nullptr;         // the panel of the output terminal's controls
    TCheckBox* CBAutoONOFF = nullptr;   // "自動でON/OFFする": switching by the thresholds
    TSpinEdit* SETemp1 = nullptr;       // the upper threshold
    TSpinEdit* SETemp2 = nullptr;       // the lower threshold
    QLabel* Label1 = nullptr;           // "度以上で", beside SETemp1
    QLabel* Label2 = nullptr;           // "度以下で", beside SETemp2
    QLineEdit* VornSTATUS = nullptr;    // the instrument's status line (read-only)
    TCheckBox* CBONOFF = nullptr;       // "ON/OFF": the output switch
    TComboBox* CBTemp1 = nullptr;       // "ON" / "OFF": the action at the upper threshold
    TComboBox* CBTemp2 = nullptr;       // "ON" / "OFF": the action at the lower threshold
    QAction* ExportTextData1 = nullptr; // menu item "Export Text Data"
    QAction* ViewGraph1 = nullptr;      // menu item "View Graph": the chart window
    QAction* Publishing1 = nullptr;     // menu item "Publishing": MQTT and Prometheus
    // Not in the original design: a warning sign at the right end of the status line while log
    // lines are lost or the MQTT broker is not reached, with the detail in its tool tip; for a
    // desktop without a notification area, where nobody sees the tray icon's tip.
    QLabel* StateMarker = nullptr;

    // ---- Controller state.
    TRS232 RS232;             // the one serial port
    bool OnLine = false;      // online in the user's terms: follows Link() (online, waiting or trying)
    int DeviceType = 0;       // the adopted device model
    TExportChannels ExportCH; // the four channel export records
    std::unique_ptr<TIniFile> IniFile;

    // ---- Start-up, online and shutdown (Form1Startup.cpp).
    void FormCreate(TStartMode mode = TStartMode::Window); // the whole start-up sequence
    bool Headless() const noexcept { return FHeadless; }
    bool StartHidden() const noexcept { return FStartHidden; } // go online at start: no window
    void UpdateButtons();
    void BOnlineClick();
    bool GoOnline();
    bool GoOffline();
    void FormCloseQuery(); // the close always goes ahead
    void Exit1Click();

    // ---- The link's state, a lost port and going online again (Form1Link.cpp).
    // The one state of the link; everything the window shows of it follows its StateChanged.
    TLinkState* Link() const noexcept { return FLink; }
    // True while the port was lost and its device is waited for (OnLine stays true meanwhile).
    bool PortLost() const noexcept;
    // True while going online at start failed and is tried again (OnLine true meanwhile too).
    bool RetryingStart() const noexcept;
    TPortWait* PortWait() const noexcept { return FPortWait; }
    // Runs with one line whenever the window shows a change of the link (lost, waiting, back,
    // online after a failed start): the logger without a window writes it to standard error.
    std::function<void(const QString& line)> OnLinkShown;
    // Runs when going online succeeded without a waiting before it (at start, or by the button);
    // after a waiting OnLinkShown tells it. The logger without a window says it on standard error.
    std::function<void()> OnOnline;
    // Runs whenever what the tray tip shows may have changed (the link, the log, the publishers):
    // the service's status for its manager follows it.
    std::function<void()> OnStateChanged;

    // ---- Output terminal (Form1Output.cpp).
    void SetDeviceType(int model);
    void ApplyOutputMode();
    void UpdateAutoControls();
    void GetStatus();
    void CBAorDClick();
    void CBONOFFClick();
    void CBAutoONOFFClick();

    // ---- Measurement cycle (Form1Measure.cpp).
    bool GetTemp();
    void SetTimer1();
    void Timer1Timer();
    void BGetTempClick();
    void TimeSPChange();
    void TimeSPExit();
    void SETemp1Exit();
    void SETemp2Exit();
    void CBTemp1Change();
    void CBTemp2Change();

    // ---- Window commands (Form1.cpp).
    void COM_NOChange();
    void CBRunClick();
    void BOpViewClick();
    void UpdateOptionView();
    void About1Click();
    void ViewLOGFILE1Click();
    void ViewGraph1Click(); // opens the chart window, or brings the open one forward
    void ExportTextData1Click();
    void Publishing1Click(); // the publishing dialog; on OK the publishers start anew

    // ---- Showing and the tray (Form1.cpp; the icon itself is TTrayResidence).
    void FormShow(); // the window became visible: restored, with the keyboard focus
    TTrayResidence* Tray() const noexcept { return FTray.get(); }
    TPublishers* Publishers() const noexcept { return FPublishers.get(); }

    // The other two windows, created by the program's entry after this one (none in some tests).
    TAboutBox* AboutBox = nullptr;
    TExportFileDataForm* ExportFileDataForm = nullptr;

    // Opens a file in the desktop's default application (View LOG), calling failed with the reason
    // when no application opens it (at once or later); tests replace it.
    std::function<void(const QString& path, std::function<void(const QString& reason)> failed)> OpenDocument;
    // Runs once the window has closed (after the close query); the entry ends the program there.
    std::function<void()> OnClosed;

    const TProgramPaths& Paths() const noexcept { return FPaths; }
    QString StatusText() const;
    void SetStatusText(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls(); // Form1Layout.cpp
    void ConnectHandlers();
    // Stores one setting in section "Vorn meter"; throws EIniFileError when it cannot be written.
    void StoreBool(const char* key, bool value);
    void StoreInteger(const char* key, int value);
    void StoreString(const char* key, const QByteArray& value);
    // Threshold field exit: shared by SETemp1Exit and SETemp2Exit.
    void ThresholdExit(TSpinEdit* field, const char* key, int defaultValue);
    void SwitchAutomatically(const QByteArray& reply);
    // Delay inside an exchange with the instrument; events handled meanwhile that want the
    // instrument are put off until the exchange ends (see FExchangeGate).
    void ExchangeDelay(int ms);
    QByteArray PortDevice(const QByteArray& portName) const;
    // The online command's steps after the port is chosen: going online, output mode, status,
    // first measurement, timer. False (nothing else done) when going online failed. Runs for a
    // press and for a try of the waiting alike, so the wire sees one sequence.
    bool OnlineCommand();
    // Going offline as the button does it (also ending a waiting).
    void OfflineCommand();
    // Form1Link.cpp.
    void CreateLink();
    void Do(TLinkState::TAction action); // the work an event of the link asks for
    void Take(TLinkState::TEvent event); // the event, given to the link, and its work done
    void TakePutOffLater();              // a put-off event, once the exchange under way has ended
    void FollowLink();                   // the window follows the link's state
    bool NoticeHangUp();                 // true when the port is not online any more (lost now or before)
    void LosePort();
    void PortBack();
    void WaitAgain();
    void WatchForHangUp();
    void StopHangUpWatch();
    void UpdateTrayState();
    // Form1Publish.cpp: the publishers, fed by the measurement cycle and the link's state.
    void CreatePublishers();
    void StartPublishers();
    void PublishLinkState(bool online, bool portLost);
    int OutputTerminalChannel() const; // the channel serving as the output terminal; 0 in the temperature mode
    QString WithPublishingLines(const QString& tip) const; // the tray tip with the publishers' lines
    // Form1Failures.cpp.
    void WatchLogWrites();        // from construction on, every line the log tries is told here
    void LogWriteDone(int error); // 0: the line was written; else its errno
    // ExportChannels for a measurement's reply; an export error is thrown as it comes, except
    // without a window, where one already told is dropped (FExportFailure).
    void ExportMeasurement(const QByteArray& reply);
    // A line on standard error under --headless; lost: a failure (an error in the journal),
    // else news that it is over.
    void TellWithoutWindow(const QString& text, bool lost = true);
    void UpdateStateMarker(); // StateMarker follows the log's failure and the broker's state

    TProgramPaths FPaths;
    QPointer<QWidget> FChartWindow; // made when first opened, gone when closed
    std::unique_ptr<TTrayResidence> FTray;
    bool FStartHidden = false;
    bool FHeadless = false;     // started without a window (TStartMode::Headless)
    QString FOnlineFailure;     // why the last going online failed (the status line's tool tip)
    bool FShownBefore = false;  // the first showing centres the window
    int FStatusMirrorDepth = 0; // nested applications caused by status replies
    // Measurements, output mode changes and modal commands asked for while an exchange waits
    // for the instrument run once it has ended (Form1Output.cpp gives it the wait and the work).
    TExchangeGate FExchangeGate;
    TExchangeGate::THooks ExchangeGateHooks();

    TLinkState* FLink = nullptr;             // the link's one state
    TPortWait* FPortWait = nullptr;          // waiting for a lost or missing device
    QSocketNotifier* FHangUpWatch = nullptr; // the open port's descriptor: a hang-up between exchanges
    QString FLastReading;                    // the last measurement's time and reply, for the tray icon's tip
    QString FLostSince;                      // the time the port was lost
    std::unique_ptr<TPublishers> FPublishers;
    TPublishSettingsForm* FPublishSettingsForm = nullptr; // made when first opened

    TRecurringError FLogFailure;    // lines lost from the log: the tray tip, standard error
    QString FLogFailureReason;      // why, in words, while FLogFailure is failing
    TRecurringError FExportFailure; // export errors told on standard error without a window
};
