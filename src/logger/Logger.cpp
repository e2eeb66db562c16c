// Construction, the settings' working values and start-up, going online and offline, the close.
#include "logger/Logger.h"

#include "data/IniFormat.h"
#include "data/MeasurementLog.h"
#include "data/SettingsCheck.h"
#include "data/SettingsKeys.h"
#include "device/Const.h"
#include "device/VornCommands.h"
#include "link/PortWait.h"
#include "logger/LogSync.h"
#include "logger/LongTimer.h"
#include "logger/OnlineFailure.h"
#include "logger/SwitchRule.h"
#include "publish/Publishers.h"

#include <QDate>
#include <algorithm>
#include <exception>

namespace {

// "# Vorn meter Version0.05 with " + the version reply: the log's header line of a connection.
const QByteArray ConnectionHeader = QByteArray("# ") + ProgramVersionText + " with ";

// Bytes discarded after the lone CR are read one at a time while more wait; a device that
// streams without pause would keep that loop going for ever, so it stops after this many.
constexpr int MaxDiscardedBytes = 4 * InQueueSize;

// A threshold action's index as a list of "ON", "OFF" takes it: anything else is no choice.
int ActionIndex(int index)
{
    return index == 0 || index == 1 ? index : -1;
}

} // namespace

TLogger::TLogger(TProgramPaths paths, QObject* parent)
    : QObject(parent), FPaths(std::move(paths)), FExchangeGate(ExchangeGateHooks())
{
    FTimer1 = new TLongTimer(this); // off until going online
    FTimer1->setObjectName(QStringLiteral("Timer1"));
    FTimer1->SetInterval(IntervalMilliseconds(FInterval));
    FTimer1->OnTimer = [this] { Timer1Timer(); };
    CreateLink();
    FPublishers = std::make_unique<TPublishers>();
    FPublishers->OnStateLine = [this](const QString& line, TPublishers::TLevel level) {
        // Without a window, each change of the publishers' state is one line on standard error,
        // with the priority the journal reads.
        if (FHeadless)
            emit Told(line, level == TPublishers::TLevel::Error     ? TPriority::Error
                            : level == TPublishers::TLevel::Warning ? TPriority::Warning
                                                                    : TPriority::Info);
    };
    // The state shown follows the publishers' state as it stands.
    FPublishers->OnStateChanged = [this] { UpdateShownState(); };
    RS232.SetPortMap([this](const QByteArray& portName) { return PortDevice(portName); });
    WatchLogWrites();
    // The log's sync waits like an exchange with the instrument: events go on, and a measurement,
    // an output change or a modal command that comes meanwhile runs once the line is on the disk.
    SetLogSyncRunner([this](const std::function<int()>& sync) {
        int result = 0;
        FExchangeGate.During([&] { result = SyncOffThread(sync); });
        ExchangeWaitEnded();
        return result;
    });
    // A measurement's line is synced without waiting: the measurement goes on from the sync's end.
    SetLogSyncThenRunner([this](std::function<int()> sync, std::function<void(int)> finish) {
        SyncOffThreadThen(this, std::move(sync), std::move(finish));
    });
}

TLogger::~TLogger()
{
    SetLogSyncRunner({});
    SetLogSyncThenRunner({});
    SetLogWriteObserver({});
    // The publishers end without telling a logger that is going.
    FPublishers->OnStateChanged = nullptr;
    FPublishers->OnStateLine = nullptr;
    FPublishers.reset();
}

void TLogger::DebugLog(const QByteArray& message)
{
    // The diagnostic trace waits for nothing: its lines go into the log in order, their syncs
    // behind each other, and no measurement or window waits for them.
    if constexpr (DebugMode)
        WriteLogThen(message, QDateTime::currentDateTime(), [](int) {});
}

int TLogger::ClampTemperature(int value)
{
    return std::clamp(value, TemperatureMin, TemperatureMax);
}

void TLogger::LoadSettings()
{
    IniFile = std::make_unique<TIniFile>(FPaths.SettingsFile);
    // The start reads some fifty keys (these, the window's own, the export records, the
    // publishers' sections, the port map): they share one reading of the file until the start has
    // run and events are handled again. A write of the start is still read back at once.
    IniFile->HoldText();
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (IniFile)
                IniFile->ReleaseText();
        },
        Qt::QueuedConnection);
    const QByteArray section = Settings::Section;
    // Each value is read as ever (TIniFile's rules: a value not in its form is the default), and a
    // value not used as the file has it is said, in one line each, as it is read.
    FSettingsNotes.clear();
    const auto found = [&](const TSettingKey& key) { return IniFile->ReadValue(section, key.Name); };
    const auto integer = [](const TSettingKey& key, const std::optional<QByteArray>& text) {
        return text ? IniFormat::ParseInteger(*text).value_or(key.IntegerDefault) : key.IntegerDefault;
    };
    const auto note = [&](const QString& line) {
        if (line.isEmpty())
            return;
        FSettingsNotes << line;
        emit Told(line, TPriority::Warning);
    };
    const auto readInteger = [&](const TSettingKey& key, const std::function<int(int)>& used) {
        const std::optional<QByteArray> text = found(key);
        const int value = used(integer(key, text));
        note(SettingsCheck::UnusedValueLine(key, text, QByteArray::number(value)));
        return value;
    };
    const auto readBool = [&](const TSettingKey& key) {
        const std::optional<QByteArray> text = found(key);
        const bool value = integer(key, text) != 0;
        note(SettingsCheck::UnusedValueLine(key, text, value ? "1" : "0"));
        return value;
    };
    const auto kept = [](int value) { return value; };
    // Each value is set as the window's field takes it: a change from what the field held stores
    // it (normalised) again, as the window's handlers always did at start.
    SetInterval(readInteger(Settings::Interval, [](int value) { return std::clamp(value, IntervalMin, IntervalMax); }));
    const std::optional<QByteArray> port = found(Settings::COM);
    FPort = port.value_or(Settings::COM.StringDefault);
    // Kept as written (the window shows it); going online opens COM1 for a name that is none.
    TRS232 portRule;
    portRule.SetPortName(FPort);
    note(SettingsCheck::UnusedValueLine(Settings::COM, port,
                                        portRule.FPortName == FPort.toUpper() ? FPort : portRule.FPortName));
    SetRunAtStart(readBool(Settings::Run));
    FDeviceType = 0;
    SetDeviceType(readInteger(Settings::VornVer, kept));
    SetOutputSwitch(readBool(Settings::SW));
    SetOutputMode(readBool(Settings::IO));
    SetAutoSwitch(readBool(Settings::Auto));
    FTemp1 = readInteger(Settings::Temp1, ClampTemperature);
    FTemp2 = readInteger(Settings::Temp2, ClampTemperature);
    FTemp1Action = readInteger(Settings::Temp1sw, ActionIndex);
    FTemp2Action = readInteger(Settings::Temp2sw, ActionIndex);
    ApplyOutputMode();
    const TChannelNamesRead names = ReadChannelNames(*IniFile);
    for (const QString& problem : names.Problems)
        note(problem);
    FChannelNames = names.Names;
    FPublishers->SetChannelNames(FChannelNames);
}

void TLogger::Start(TStartMode mode)
{
    FHeadless = mode == TStartMode::Headless;
    ExportCH = LoadExportChannels(*IniFile);
    SetLogFileName(MakeLogFileName(FPaths.LogFolder, QDate::currentDate()));
    StartPublishers();
    UpdateShownState();
    DebugLog("★デバッグモード★");
    DebugLog(QByteArray("[Start Program] ") + ProgramVersionText);
    SetStatusText(QString::fromUtf8(ProgramVersionText));
    // Without a window nobody could go online by hand: the logger goes online at once (Run is
    // left as the window stored it). Unattended, a failure is waited out: the instrument may
    // come later (a log-in before it is plugged in).
    if (FRunAtStart || FHeadless) {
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

void TLogger::Close()
{
    if (!IniFile)
        return; // already closed once
    // Nothing is waited for any more, and the port is released now rather than with the process.
    Take(TLinkState::TEvent::CloseRequest);
    FPublishers->Stop(); // "offline" to the broker
    DebugLog("Exit Program");
    auto iniFile = std::move(IniFile);
    iniFile->UpdateFile();
}

QByteArray TLogger::PortDevice(const QByteArray& portName) const
{
    if (!IniFile)
        return {};
    return IniFile->ReadString(Settings::PortsSection, portName, QByteArray());
}

void TLogger::StoreBool(const char* key, bool value)
{
    if (IniFile)
        IniFile->WriteBool(Settings::Section, key, value);
}

void TLogger::StoreInteger(const char* key, int value)
{
    if (IniFile)
        IniFile->WriteInteger(Settings::Section, key, value);
}

void TLogger::StoreString(const char* key, const QByteArray& value)
{
    if (IniFile)
        IniFile->WriteString(Settings::Section, key, value);
}

void TLogger::SetStatusText(const QString& text)
{
    FStatusText = text;
    emit StatusTextChanged(text);
}

void TLogger::SetStatusTip(const QString& tip)
{
    FStatusTip = tip;
    emit StatusTipChanged(tip);
}

void TLogger::ShowVersionLine(const QString& line)
{
    FVersionLine = line;
    emit VersionLineChanged(line);
}

void TLogger::ShowStatusLine(const QString& line)
{
    FStatusLine = line;
    emit StatusLineChanged(line);
}

// ---- The settings' commands.

void TLogger::SetInterval(int minutes)
{
    // As typed: 0 (or less) stops the timer until a value in range is given.
    if (minutes == FInterval)
        return;
    FInterval = minutes;
    SetTimer1();
    StoreInteger(Settings::Interval.Name, FInterval);
    UpdateShownState(); // the published readings' expiry follows the interval at once
    if constexpr (DebugMode)
        SetStatusText(QStringLiteral("Interval ") + QString::number(FInterval));
}

void TLogger::SetRunAtStart(bool run)
{
    if (run == FRunAtStart)
        return;
    FRunAtStart = run;
    StoreBool(Settings::Run.Name, run);
}

void TLogger::SetPort(const QByteArray& portName)
{
    FPort = portName;
    // Another port: a link on the old one (only a waiting can be, the port is fixed otherwise)
    // goes offline, so the port shown is never one the link does not use.
    Take(TLinkState::TEvent::PortChange);
    StoreString(Settings::COM.Name, portName);
}

void TLogger::SetOutputMode(bool outputMode)
{
    if (outputMode == FOutputMode)
        return;
    FOutputMode = outputMode;
    ApplyOutputMode();
    StoreBool(Settings::IO.Name, outputMode);
    UpdateShownState(); // the publishers drop the channel that became the output terminal
}

void TLogger::SetOutputSwitch(bool on)
{
    if (on == FSwitch)
        return;
    FSwitch = on;
    ApplyOutputMode();
    // The switch in force: the status read while applying it may have turned it (the switch
    // follows the instrument), and that is what the next start must apply.
    StoreBool(Settings::SW.Name, FSwitch);
}

void TLogger::SetAutoSwitch(bool automatic)
{
    if (automatic == FAutoSwitch)
        return;
    FAutoSwitch = automatic;
    StoreBool(Settings::Auto.Name, automatic);
}

int TLogger::StoreTemperature(const TSettingKey& key, int value)
{
    StoreInteger(key.Name, ClampTemperature(value));
    return IniFile ? ClampTemperature(IniFile->ReadInteger(Settings::Section, key.Name, key.IntegerDefault))
                   : ClampTemperature(value);
}

int TLogger::StoreTemp1(int value)
{
    return FTemp1 = StoreTemperature(Settings::Temp1, value);
}

int TLogger::StoreTemp2(int value)
{
    return FTemp2 = StoreTemperature(Settings::Temp2, value);
}

void TLogger::SetTemp1Action(int index)
{
    FTemp1Action = ActionIndex(index);
    StoreInteger(Settings::Temp1sw.Name, FTemp1Action);
}

void TLogger::SetTemp2Action(int index)
{
    FTemp2Action = ActionIndex(index);
    StoreInteger(Settings::Temp2sw.Name, FTemp2Action);
}

// ---- Online and offline.

void TLogger::Press()
{
    Take(TLinkState::TEvent::Press);
}

void TLogger::OfflineCommand()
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
        SetStatusTip(QString());
    }
    Take(TLinkState::TEvent::PortClosed); // offline: the timer and the state shown follow
}

bool TLogger::OnlineCommand()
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
    SetStatusTip(QString());
    Take(TLinkState::TEvent::Answered); // online: the state shown follows
    if (waitedFor == TLinkState::TReason::PortLost) {
        PortBack();
    } else if (waitedFor == TLinkState::TReason::StartFailed && FPortWait->Active()) {
        FPortWait->Stop();
        emit LinkShown(OnlineAfterWaitingText(RS232.FPortName, RS232.DevicePath()));
    } else {
        emit WentOnline();
    }
    // The rest may fail: a refused settings write while the output mode is applied or the status
    // mirrored, a first measurement whose reply is no number or whose export file cannot be
    // written. It is reported, but the timer still starts and the state shown follows: an
    // unattended logger must not stay online without ever measuring again.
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
    if (FOnLine) {
        SetTimer1();
        FTimer1->SetEnabled(true);
        WatchForHangUp();
    }
    UpdateShownState();
    // A press or a port change put off while this ran is taken now.
    Take(TLinkState::TEvent::ExchangeEnded);
    if (onlineError)
        std::rethrow_exception(onlineError);
    return true;
}

bool TLogger::GoOnline()
{
    if constexpr (DebugMode) {
        DebugLog("ONLine");
        SetStatusText(QStringLiteral("Run ONLine"));
    }
    if (RS232.FOpened) {
        FOnlineFailure = OnlineFailureText(TOnlineFailure::PortAlreadyOpen, RS232.FPortName, RS232.DevicePath(), 0);
        return false;
    }
    const QByteArray portText = FPort;
    DebugLog(portText + "をオープン");
    RS232.Setup(portText, 9600);
    if (!RS232.Open()) {
        DebugLog(portText + "のオープンに失敗しました。");
        FOnlineFailure =
            OnlineFailureText(TOnlineFailure::OpenRefused, RS232.FPortName, RS232.DevicePath(), RS232.LastOpenError());
        return false;
    }
    DebugLog("オープン成功(" + RS232.FPortName + ")");
    QString previousVersionLine;
    bool versionShown = false;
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
        previousVersionLine = FVersionLine;
        versionShown = true;
        ShowVersionLine(QString::fromUtf8(version));
        WriteLog(ConnectionHeader + version);
        SetDeviceType(ModelFromVersionLine(version, FDeviceType));
    } catch (...) {
        // An error that ends going online (a refused settings write while the model is adopted)
        // must not leave the port open: the next try would find it taken. Nor does a front end
        // show a connection that is not there.
        RS232.Close();
        if (versionShown)
            ShowVersionLine(previousVersionLine);
        throw;
    }
    return true;
}

bool TLogger::GoOffline()
{
    if constexpr (DebugMode) {
        DebugLog("OFFLime");
        SetStatusText(QStringLiteral("Run OFFLine"));
    }
    if (FLink->State() != TLinkState::TState::Online) {
        // Nothing to close but the waiting.
        FPortWait->Stop();
        RS232.Close();
        ShowVersionLine(QString());
        ShowStatusLine(QString());
        return true;
    }
    if (!RS232.FOpened)
        return false;
    if (RS232.Close()) {
        ShowVersionLine(QString());
        ShowStatusLine(QString());
        return true;
    }
    DebugLog("[Error] " + RS232.FPortName + "のクローズに失敗しました。");
    return false;
}

void TLogger::StartPublishers()
{
    if (IniFile)
        FPublishers->Start(*IniFile);
    UpdateShownState(); // the link as it stands, to the new publishers
}

void TLogger::SetChannelNames(const TChannelNames& names)
{
    TChannelNames trimmed = names; // as stored, as the next start reads them
    for (QString& name : trimmed.Names)
        name = name.trimmed();
    if (trimmed == FChannelNames || !IniFile)
        return;
    StoreChannelNames(*IniFile, trimmed);
    FChannelNames = trimmed;
    FPublishers->SetChannelNames(FChannelNames);
    emit ChannelNamesChanged();
}
