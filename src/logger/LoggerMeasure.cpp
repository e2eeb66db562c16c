// The measurement cycle: the timer, measuring now, a measurement with its log line, status text,
// automatic switching and export; failures that can come back at every measurement (a log that
// cannot be written, export files that cannot be).
//
// A failure is told without a window (--headless) as a line on standard error: once when it
// starts, again when it changes, and once when it is over, never once a measurement. With a
// window the state shown says it (the tray tip, the warning sign beside the status line).
#include "data/Errors.h"
#include "data/FileErrors.h"
#include "data/MeasurementLog.h"
#include "device/Const.h"
#include "device/VornCommands.h"
#include "logger/ErrorChannel.h"
#include "logger/EventGuard.h"
#include "logger/FailureTexts.h"
#include "logger/Logger.h"
#include "logger/LongTimer.h"
#include "logger/SwitchRule.h"
#include "publish/Publishers.h"

#include <QDateTime>
#include <QTime>

namespace {

// The error of a text that should have been a decimal number.
[[noreturn]] void ThrowNotANumber(const QString& text)
{
    throw EConvertError::NotANumber(text);
}

} // namespace

bool TLogger::GetTemp()
{
    if constexpr (DebugMode)
        WriteLog("GetTemp");
    if (FLink->State() == TLinkState::TState::Waiting || FLink->State() == TLinkState::TState::Trying) {
        // The device is waited for: a measurement without an answer, so readers of the export
        // files see that the value is gone.
        ExportMeasurement(QByteArray());
        return true;
    }
    if (!RS232.FOpened)
        return false;
    // Due while another exchange waits for the instrument: measured right after it ends, so
    // that no reply is read by the wrong exchange. Several such ticks make one measurement.
    if (FExchangeGate.PutOffMeasurement())
        return true;
    const QByteArray reply = RS232.Query(VornCommand::Temperature);
    // Hung up during the reply: what came is cut short, not a measurement.
    if (NoticeHangUp()) {
        ExportMeasurement(QByteArray());
        return true;
    }
    WatchForHangUp(); // rested while the reply came
    // One time for the measurement: its log line's stamp, and what every view shows.
    FLastMeasuredAt = QDateTime::currentDateTime();
    // The line's sync is a wait of this exchange (the gate stays closed: a measurement, an output
    // change or a modal command that comes meanwhile runs once the line is on the disk), but not
    // one on this thread's stack: the measurement goes on from the sync's end, so that no event
    // loop opened meanwhile (a context menu held open) can hold it back.
    FExchangeGate.Enter();
    WriteLogThen(reply, FLastMeasuredAt, [this, reply](int error) {
        RunGuarded([&] {
            FExchangeGate.Leave();
            ExchangeWaitEnded();
        });
        RunGuarded([&] { MeasurementLogged(reply, error == 0); });
    });
    return true;
}

void TLogger::MeasurementLogged(const QByteArray& reply, bool onDisk)
{
    FLastMeasurementOnDisk = onDisk;
    FPublishers->Measured(FLastMeasuredAt, reply);
    // Fixed separators and the 24-hour clock, whatever the locale.
    const QString time = FLastMeasuredAt.time().toString(QStringLiteral("HH:mm:ss"));
    SetStatusText(QLatin1Char('[') + time + QStringLiteral("] ") + QString::fromUtf8(reply));
    FLastReading = TrayReadingText(time, reply);
    UpdateShownState();
    emit Measured(time, reply);
    if (FOutputMode && FAutoSwitch)
        SwitchAutomatically(reply);
    ExportMeasurement(reply);
    TakePutOffLater();
}

void TLogger::SwitchAutomatically(const QByteArray& reply)
{
    const QByteArray text = TextAfterLastComma(reply);
    const std::optional<double> temperature = ParseReplyNumber(text);
    if (!temperature)
        ThrowNotANumber(QString::fromUtf8(text));
    const TSwitchCommand command = ChooseSwitchCommand(*temperature, FTemp1, FTemp2, FTemp1Action, FTemp2Action);
    RS232.WriteStr(SwitchCommandBytes(command)); // no command: nothing at all reaches the line
    ExchangeDelay(VornCommand::WaitAfterOutputCommand);
    GetStatus();
}

void TLogger::SetTimer1()
{
    FTimer1->SetInterval(IntervalMilliseconds(FInterval));
}

void TLogger::Timer1Timer()
{
    if constexpr (DebugMode)
        WriteLog("Timer1 ON");
    GetTemp();
}

TProgressFacts TLogger::ProgressFacts() const
{
    TProgressFacts facts;
    facts.WaitingSince = FExchangeGate.ClosedSince();
    // A measurement is due only while the timer runs online with the device there (a device
    // waited for is the link's concern, and it says so).
    if (FLink->State() == TLinkState::TState::Online)
        facts.MeasurementDue = FTimer1->NextTick();
    return facts;
}

void TLogger::MeasureNow()
{
    GetTemp();
    // A measurement by hand starts the countdown anew; a stopped timer stays stopped.
    const bool running = FTimer1->Enabled();
    FTimer1->SetEnabled(!running);
    FTimer1->SetEnabled(running);
}

// ---- Failures.

void TLogger::WatchLogWrites()
{
    SetLogWriteObserver([this](int error) { LogWriteDone(error); });
}

void TLogger::LogWriteDone(int error)
{
    if (error == 0) {
        FLogFailureReason.clear();
        if (!FLogFailure.Succeeded())
            return;
        TellWithoutWindow(LogBackText(LogFileName), false);
    } else {
        FLogFailureReason = LogWriteErrorText(error);
        if (!FLogFailure.Failed(FLogFailureReason)) {
            emit StateChanged(); // how many lines are lost by now
            return;
        }
        TellWithoutWindow(LogLostText(LogFileName, FLogFailureReason));
    }
    UpdateShownState();
}

void TLogger::ExportMeasurement(const QByteArray& reply)
{
    try {
        ExportChannels(ExportCH, reply);
    } catch (const EInOutError& error) {
        // The window shows the box at every measurement while the cause lasts. Without a window
        // an error already told is dropped: the export is the measurement's last step, so ending
        // here skips nothing that the error would not have skipped.
        if (!FExportFailure.Failed(error.Message()) && FHeadless)
            return;
        throw;
    }
    if (FExportFailure.Succeeded())
        TellWithoutWindow(ExportBackText(), false);
}

void TLogger::TellWithoutWindow(const QString& text, bool lost)
{
    // With a window the state shown says it; without one it goes through the error channel, which
    // the service writes to standard error (news that a failure is over is no error there).
    if (!FHeadless)
        return;
    const TLinePriority priority(lost ? TPriority::Error : TPriority::Info);
    ShowError(text);
}
