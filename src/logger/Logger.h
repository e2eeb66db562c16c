#pragma once
// TLogger: the logger itself, without any window. It owns the settings' working values, the link
// to the instrument (its one state, the waiting for a lost or missing device, the hang-up watch),
// the exchange gate, the measurement cycle (timer, measure now, the log line, automatic switching,
// the exports), the output terminal, the instrument's version and status lines, the accounting
// of log and export failures, and the publishers.
//
// Front ends are views of it: the window (src/window/) shows what its signals say and calls its
// commands from its handlers; the service (src/service/) runs it on a QCoreApplication and writes
// what it tells to standard error. Errors it meets are thrown from its commands, as they come, and
// reported through the one error channel (logger/ErrorChannel.h) wherever the logger itself is the
// entry point (a timer tick, a device that appears, work put off until an exchange ends).
//
// It is spread over a few files by concern:
//   Logger.cpp          construction, the settings' working values and start-up, going online and
//                       offline, the close
//   LoggerLink.cpp      following the link's state: a lost port, waiting for the device, going
//                       online again, the hang-up watch, the state the front ends show
//   LoggerMeasure.cpp   the measurement cycle, automatic switching, exports and their failures
//   LoggerOutput.cpp    the output terminal: model, output mode, status mirror, exchange waits
// Single-threaded: everything runs on the thread that made it (the program's main thread).

#include "data/ChannelNames.h"
#include "data/ExportChannels.h"
#include "data/IniFile.h"
#include "data/ProgramPaths.h"
#include "device/RS232.h"
#include "link/LinkState.h"
#include "logger/ErrorLines.h"
#include "logger/ExchangeGate.h"
#include "logger/PortLostTexts.h"
#include "logger/Progress.h"
#include "logger/RecurringError.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QSocketNotifier;
class TLongTimer;
class TPortWait;
class TPublishers;
struct TSettingKey;

// How the logger was started: with its window, or without one (--headless: no window, errors on
// standard error, online at start whatever Run says, an export error told once, not each time).
enum class TStartMode { Window, Headless };

// The ranges of the values a user sets (the window's fields take the same).
constexpr int IntervalMin = 1;
constexpr int IntervalMax = 999999999;
constexpr int TemperatureMin = 0;
constexpr int TemperatureMax = 100;

class TLogger : public QObject {
    Q_OBJECT
public:
    explicit TLogger(TProgramPaths paths, QObject* parent = nullptr);
    ~TLogger() override;

    // ---- The settings' working values, as in force (read at start, changed by the commands below).
    int Interval() const noexcept { return FInterval; }       // minutes between measurements
    bool RunAtStart() const noexcept { return FRunAtStart; }  // go online at start
    QByteArray Port() const { return FPort; }                 // the COM name chosen
    bool OutputMode() const noexcept { return FOutputMode; }  // a channel serves as the output terminal
    bool OutputSwitch() const noexcept { return FSwitch; }    // the output terminal's switch
    bool AutoSwitch() const noexcept { return FAutoSwitch; }  // switching by the thresholds
    int Temp1() const noexcept { return FTemp1; }             // the upper threshold
    int Temp2() const noexcept { return FTemp2; }             // the lower threshold
    int Temp1Action() const noexcept { return FTemp1Action; } // 0 ON, 1 OFF, -1 none chosen
    int Temp2Action() const noexcept { return FTemp2Action; }
    int DeviceType() const noexcept { return FDeviceType; } // the adopted device model
    TExportChannels ExportCH;                               // the four channel export records
    std::unique_ptr<TIniFile> IniFile;
    TRS232 RS232; // the one serial port

    // ---- Start-up and the end.
    // Reads the settings into the working values (a value the window's field would have changed
    // on being set is stored back, as the window always did); nothing reaches the instrument.
    void LoadSettings();
    // The rest of start-up: exports, the log, the publishers; then online at start when Run says
    // so or without a window.
    void Start(TStartMode mode);
    bool Headless() const noexcept { return FHeadless; }
    bool StartHidden() const noexcept { return FStartHidden; } // went online at start: no window shown
    // The port released, the publishers' "offline" sent, the settings flushed; nothing works after.
    void Close();
    bool Closed() const noexcept { return !IniFile; }
    // What LoadSettings found in the settings file and said (each also told as a warning, see
    // Told): a value of "Vorn meter" not used as written (SettingsCheck::UnusedValueLine), a
    // channel name refused. One line each, in the order read; empty when there was nothing.
    const QStringList& SettingsNotes() const noexcept { return FSettingsNotes; }

    // ---- Commands.
    void Press();                  // the online button: online, or offline
    void MeasureNow();             // one measurement now; the countdown starts anew
    void SetInterval(int minutes); // as typed: 0 or less stops the timer
    void SetRunAtStart(bool run);
    void SetPort(const QByteArray& portName); // a link on the old port goes offline
    void SetOutputMode(bool outputMode);
    void SetOutputSwitch(bool on);
    void SetAutoSwitch(bool automatic);
    // A threshold as it is typed (in force at once, for switching) and as it is stored (on leaving
    // the field): clamped into its range; the stored one gives back the value read back.
    void TypeTemp1(int value) { FTemp1 = ClampTemperature(value); }
    void TypeTemp2(int value) { FTemp2 = ClampTemperature(value); }
    int StoreTemp1(int value);
    int StoreTemp2(int value);
    void SetTemp1Action(int index);
    void SetTemp2Action(int index);
    // Stores one setting in section "Vorn meter" (also the window's own); throws EIniFileError
    // when it cannot be written.
    void StoreBool(const char* key, bool value);
    void StoreInteger(const char* key, int value);
    void StoreString(const char* key, const QByteArray& value);
    // Runs command once no exchange waits for the instrument: at once, or right after the exchange
    // (a command that opens a modal window must not hold an exchange halfway).
    bool PutOff(std::function<void()> command) { return FExchangeGate.PutOff(std::move(command)); }
    // The publishing settings changed: what changed starts anew.
    void StartPublishers();
    // The channels' names: what LoadSettings read, or the last set. SetChannelNames takes names
    // ChannelNameProblem accepts, stores them trimmed in [Channels] (throws EIniFileError when
    // they cannot be written: the names in force stay), gives them to the publishers and emits
    // ChannelNamesChanged; the same names again do nothing.
    const TChannelNames& ChannelNames() const noexcept { return FChannelNames; }
    void SetChannelNames(const TChannelNames& names);

    // ---- The steps, under the names the behaviour has (the commands above run them).
    bool GoOnline();
    bool GoOffline();
    bool GetTemp();
    void GetStatus();
    void SetDeviceType(int model);
    void ApplyOutputMode();
    void SetTimer1();
    void Timer1Timer();

    // ---- What the front ends show.
    TLinkState* Link() const noexcept { return FLink; } // the link's one state
    bool OnLine() const noexcept { return FOnLine; }    // online in the user's terms: also while waiting
    bool PortLost() const noexcept;                     // the port was lost; its device is waited for
    bool RetryingStart() const noexcept;                // going online at start failed; tried again
    TPortWait* PortWait() const noexcept { return FPortWait; }
    TLongTimer* Timer1() const noexcept { return FTimer1; } // the measuring timer
    TPublishers* Publishers() const noexcept { return FPublishers.get(); }
    const TProgramPaths& Paths() const noexcept { return FPaths; }
    QDateTime LastMeasuredAt() const { return FLastMeasuredAt; } // the last measurement's log stamp
    // Whether an exchange with the instrument is under way (its wait, or a measurement's log line
    // being synced): a measurement, an output change or a modal command asked for meanwhile is
    // put off until it has ended.
    bool Exchanging() const noexcept { return FExchangeGate.Closed(); }
    // What tells whether the logger makes progress (logger/Progress.h): the wait under way, the
    // next measurement due.
    TProgressFacts ProgressFacts() const;
    // Whether the last measurement's log line reached the disk (false: it was lost, the log could
    // not be written or synced). Valid from Measured on.
    bool LastMeasurementOnDisk() const noexcept { return FLastMeasurementOnDisk; }
    QString StatusText() const { return FStatusText; } // the status line
    QString StatusTip() const { return FStatusTip; }   // its tool tip: the whole of a short text
    void SetStatusText(const QString& text);
    void SetStatusTip(const QString& tip);
    QString VersionLine() const { return FVersionLine; } // the instrument's version reply
    QString StatusLine() const { return FStatusLine; }   // the instrument's status reply
    TTrayState ShownState() const;                       // the link as the user sees it
    int OutputTerminalChannel() const; // the channel serving as the output terminal; 0 in the temperature mode
    bool LogFailing() const noexcept { return FLogFailure.Failing(); }
    QString LogFailureReason() const { return FLogFailureReason; }

signals:
    // The shown state may have changed: the link, the last reading, the log, the publishers.
    void StateChanged();
    void StatusTextChanged(const QString& text);
    void StatusTipChanged(const QString& tip);
    void VersionLineChanged(const QString& line);
    void StatusLineChanged(const QString& line);
    // The switch follows the instrument's status (a reply that differs from the switch in force).
    void OutputSwitchChanged(bool on);
    void DeviceTypeChanged(int model);
    // A measurement's reply (empty: none came, the device is waited for), after its log line was
    // written or lost (LastMeasurementOnDisk tells which).
    void Measured(const QString& time, const QByteArray& reply);
    // A change of the link as the window would show it: lost, waiting, back, online after a
    // failed start. One line each, none per tick or try.
    void LinkShown(const QString& line);
    // The port was lost (problem) or is back: a notice worth a balloon.
    void PortNotice(const QString& text, bool problem);
    // Went online without a waiting before it (at start, or by the button).
    void WentOnline();
    // Without a window: a change of the publishers' state (the broker reached, lost, refusing),
    // with the priority the journal reads. (A log or export that fails, and its end, go through
    // the error channel.) Also each of SettingsNotes, as a warning, while LoadSettings reads.
    // A window shows the notes in its own way and need not listen.
    void Told(const QString& line, TPriority priority);
    // The channels' names changed (SetChannelNames).
    void ChannelNamesChanged();

private:
    // A line of the diagnostic trace (a build with VORN_DEBUG_MODE), written without waiting.
    static void DebugLog(const QByteArray& message);
    static int ClampTemperature(int value);
    // Stores a threshold clamped into its range and gives back the value read back.
    int StoreTemperature(const TSettingKey& key, int value);
    void ShowVersionLine(const QString& line);
    void ShowStatusLine(const QString& line);
    void SwitchAutomatically(const QByteArray& reply);
    // Delay inside an exchange with the instrument; events handled meanwhile that want the
    // instrument are put off until the exchange ends (see FExchangeGate).
    void ExchangeDelay(int ms);
    void ExchangeWaitEnded(); // after a wait inside an exchange: what it held back goes on

    TExchangeGate::THooks ExchangeGateHooks();
    QByteArray PortDevice(const QByteArray& portName) const;
    // The online command's steps after the port is chosen: going online, output mode, status,
    // first measurement, timer. False (nothing else done) when going online failed. Runs for a
    // press and for a try of the waiting alike, so the wire sees one sequence.
    bool OnlineCommand();
    void OfflineCommand(); // going offline as the button does it (also ending a waiting)
    // LoggerLink.cpp.
    void CreateLink();
    void Do(TLinkState::TAction action); // the work an event of the link asks for
    void Take(TLinkState::TEvent event); // the event, given to the link, and its work done
    void TakePutOffLater();              // a put-off event, once the exchange under way has ended
    void FollowLink();                   // the working state follows the link's state
    bool NoticeHangUp();                 // true when the port is not online any more (lost now or before)
    void LosePort();
    void PortBack();
    void WaitAgain();
    void WatchForHangUp();
    void StopHangUpWatch();
    void UpdateShownState(); // the publishers follow; the front ends are told
    // LoggerMeasure.cpp.
    void WatchLogWrites();        // from construction on, every line the log tries is told here
    void LogWriteDone(int error); // 0: the line was written; else its errno
    // ExportChannels for a measurement's reply; an export error is thrown as it comes, except
    // without a window, where one already told is dropped (FExportFailure).
    void ExportMeasurement(const QByteArray& reply);
    // The rest of a measurement once its log line is on the disk or lost: the publishers, the
    // status text, Measured, the automatic switch, the export files.
    void MeasurementLogged(const QByteArray& reply, bool onDisk);
    void TellWithoutWindow(const QString& text, bool lost = true);

    TProgramPaths FPaths;
    int FInterval = IntervalMin;
    bool FRunAtStart = false;
    QByteArray FPort = "COM1";
    bool FOutputMode = false;
    bool FSwitch = false;
    bool FAutoSwitch = false;
    int FTemp1 = 20;
    int FTemp2 = 10;
    int FTemp1Action = -1;
    int FTemp2Action = -1;
    int FDeviceType = 0;
    bool FOnLine = false;
    bool FHeadless = false;
    bool FStartHidden = false;
    QString FStatusText;
    QString FStatusTip;
    // Before any connection: the texts the window's fields were designed with (the version line is
    // also what the publishers are given before the first connection).
    QString FVersionLine = QStringLiteral("Vorn version");
    QString FStatusLine = QStringLiteral("Vorn status");
    QString FOnlineFailure;     // why the last going online failed (the status line's tool tip)
    int FStatusMirrorDepth = 0; // nested applications caused by status replies
    // Measurements, output mode changes and modal commands asked for while an exchange waits
    // for the instrument run once it has ended (LoggerOutput.cpp gives it the wait and the work).
    TExchangeGate FExchangeGate;
    TLongTimer* FTimer1 = nullptr;
    TLinkState* FLink = nullptr;             // the link's one state
    TPortWait* FPortWait = nullptr;          // waiting for a lost or missing device
    QSocketNotifier* FHangUpWatch = nullptr; // the open port's descriptor: a hang-up between exchanges
    QString FLastReading;                    // the last measurement's time and reply, for the state shown
    QDateTime FLastMeasuredAt;               // the last measurement's time (its log line's stamp)
    bool FLastMeasurementOnDisk = false;     // its log line reached the disk
    QString FLostSince;                      // the time the port was lost
    std::unique_ptr<TPublishers> FPublishers;
    TRecurringError FLogFailure;    // lines lost from the log
    QString FLogFailureReason;      // why, in words, while FLogFailure is failing
    TRecurringError FExportFailure; // export errors told without a window
    TChannelNames FChannelNames;    // the channels' names in force
    QStringList FSettingsNotes;     // what LoadSettings said about the settings file
};
