#pragma once
// TForm1: the main window, a view of the logger (logger/Logger.h). It keeps its controls, their
// designer names, layout and texts, and its handlers; the handlers call the logger's commands, and
// the controls show what the logger's signals say. No state of the logger lives only in a control.
// The window is spread over a few files of this one class by concern:
//   Form1.cpp          construction, binding to the logger, handlers, menu commands, option
//                      view, showing (FormShow), minimising into the tray, close
//   Form1Layout.cpp    the controls: names, places, texts, ranges, fonts, tab order
//   Form1Export.cpp    the export settings dialog's command
//   Form1Publish.cpp   the "Publishing" command and its dialog
//   Form1Names.cpp     the "Channel names..." command and its dialog; the chart follows the names
// and pieces of its own: TrayResidence.cpp (the notification area icon, hiding into it, showing
// again).

#include "data/ProgramPaths.h"
#include "logger/Logger.h"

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
class TSpeedButton;
class TSpinEdit;
class TAboutBox;
class TExportFileDataForm;
class TTrayResidence;
class TPublishSettingsForm;
class TChannelNamesForm;

class TForm1 : public QWidget {
public:
    // A window with a logger of its own, for the settings file and log folder given.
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
    TLongTimer* Timer1 = nullptr;       // the measuring timer: the logger's (its interval from TimeSP)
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
    QAction* ChannelNames1 = nullptr;   // menu item "Channel names...": the channels' names
    // Not in the original design: a warning sign at the right end of the status line while log
    // lines are lost or the MQTT broker is not reached, with the detail in its tool tip; for a
    // desktop without a notification area, where nobody sees the tray icon's tip.
    QLabel* StateMarker = nullptr;

    // ---- The logger this window shows.
    TLogger& Logger() const noexcept { return *FLogger; }

    // ---- Start-up and close.
    // The logger's start-up, with the controls filled from its settings; online at start when Run
    // says so (the logger's mode: without a window only in tests of the logger's failures).
    void FormCreate(TStartMode mode = TStartMode::Window);
    bool StartHidden() const noexcept { return FLogger->StartHidden(); } // went online at start: no window
    void FormCloseQuery();                                               // the close always goes ahead
    void Exit1Click();

    // ---- Handlers: each calls the logger.
    void BOnlineClick();
    void BGetTempClick();
    void TimeSPChange();
    void TimeSPExit();
    void COM_NOChange();
    void CBRunClick();
    void CBAorDClick();
    void CBONOFFClick();
    void CBAutoONOFFClick();
    void SETemp1Exit();
    void SETemp2Exit();
    void CBTemp1Change();
    void CBTemp2Change();

    // ---- What the window shows of the logger.
    void UpdateButtons();
    void ShowOutputMode(); // the output terminal's controls usable in the output mode only
    void UpdateAutoControls();

    // ---- Window commands (Form1.cpp).
    void BOpViewClick();
    void UpdateOptionView();
    void About1Click();
    void ViewLOGFILE1Click();
    void ViewGraph1Click(); // opens the chart window, or brings the open one forward
    void ExportTextData1Click();
    void Publishing1Click();   // the publishing dialog; on OK the publishers start anew
    void ChannelNames1Click(); // the channel names dialog; on OK the logger stores the names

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

    QString StatusText() const;
    void SetStatusText(const QString& text); // the logger's status line, which this window shows

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void CreateControls(); // Form1Layout.cpp
    void ConnectHandlers();
    void BindToLogger();      // the controls follow the logger's signals
    void ShowWorkingValues(); // the controls show the logger's settings in force
    void FollowLink();        // the button, the enabled states, the tray, the marker
    void UpdateTrayState();
    void UpdateStateMarker(); // StateMarker follows the log's failure, the broker's state and the settings notes
    // Threshold field exit: shared by SETemp1Exit and SETemp2Exit; store is the logger's.
    void ThresholdExit(TSpinEdit* field, int (TLogger::*store)(int));
    QString WithPublishingLines(const QString& tip) const; // the tray tip with the publishers' lines
    void ShowChannelNamesInChart(); // an open chart window follows the logger's names (Form1Names.cpp)

    std::unique_ptr<TLogger> FLogger;
    QPointer<QWidget> FChartWindow; // made when first opened, gone when closed
    std::unique_ptr<TTrayResidence> FTray;
    bool FShownBefore = false;                            // the first showing centres the window
    TPublishSettingsForm* FPublishSettingsForm = nullptr; // made when first opened
    TChannelNamesForm* FChannelNamesForm = nullptr;       // made when first opened
};
