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
// and two pieces of their own it drives:
//   TrayResidence.cpp  TTrayResidence: the notification area icon, hiding into it, showing again
//   ExchangeGate.cpp   TExchangeGate: what is put off while an exchange waits for the instrument

#include "data/ExportChannels.h"
#include "data/IniFile.h"
#include "data/ProgramPaths.h"
#include "device/RS232.h"
#include "main/ExchangeGate.h"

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
class TSpeedButton;
class TSpinEdit;
class TAboutBox;
class TExportFileDataForm;
class TTrayResidence;

// How the program was started: with its window, or without one (--headless: no window, no
// notification area icon, errors on standard error, online at start whatever Run says).
enum class TStartMode { Window, Headless };

class TForm1 : public QWidget {
public:
    explicit TForm1(TProgramPaths paths, QWidget* parent = nullptr);
    ~TForm1() override;

    // ---- Components, in the window's declaration order; each Qt object name is the name here.
    QStatusBar* StatusBar1 = nullptr;
    TSpinEdit* TimeSP = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* BOnline = nullptr;
    TComboBox* COM_NO = nullptr;
    QLabel* Label4 = nullptr;
    TLongTimer* Timer1 = nullptr;
    TCheckBox* CBRun = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* About1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ViewLOGFILE1 = nullptr;
    QPushButton* BGetTemp = nullptr;
    QFrame* Bevel1 = nullptr;
    TSpeedButton* BOpView = nullptr;
    QLineEdit* VornVer = nullptr;
    TCheckBox* CBAorD = nullptr;
    QFrame* PDigital = nullptr;
    TCheckBox* CBAutoONOFF = nullptr;
    TSpinEdit* SETemp1 = nullptr;
    TSpinEdit* SETemp2 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* VornSTATUS = nullptr;
    TCheckBox* CBONOFF = nullptr;
    TComboBox* CBTemp1 = nullptr;
    TComboBox* CBTemp2 = nullptr;
    QAction* ExportTextData1 = nullptr;

    // ---- Controller state.
    TRS232 RS232;             // the one serial port
    bool OnLine = false;      // set by a successful online command, cleared by going offline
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
    void ExportTextData1Click();

    // ---- Showing and the tray (Form1.cpp; the icon itself is TTrayResidence).
    void FormShow(); // the window became visible: restored, with the keyboard focus
    TTrayResidence* Tray() const noexcept { return FTray.get(); }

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

    TProgramPaths FPaths;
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
};
