// The measurement cycle: the timer, the measure button, a measurement with its log line, status
// text, automatic switching and export; the interval and threshold fields.
#include "data/Errors.h"
#include "data/MeasurementLog.h"
#include "data/SettingsKeys.h"
#include "device/Const.h"
#include "device/VornCommands.h"
#include "main/Form1.h"
#include "main/PortLostTexts.h"
#include "main/SwitchRule.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"
#include "widgets/LongTimer.h"

#include <QDateTime>
#include <QLocale>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// The error of a text that should have been a decimal number.
[[noreturn]] void ThrowNotANumber(const QString& text)
{
    throw EConvertError(QStringLiteral("'%1' は浮動小数点数ではありません").arg(text));
}

} // namespace

bool TForm1::GetTemp()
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
    WriteLog(reply);
    FPublishers->Measured(QDateTime::currentDateTime(), reply);
    // Fixed separators and the 24-hour clock, whatever the locale.
    const QString time = QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    SetStatusText(QLatin1Char('[') + time + QStringLiteral("] ") + QString::fromUtf8(reply));
    FLastReading = TrayReadingText(time, reply);
    UpdateTrayState();
    if (CBAorD->Checked() && CBAutoONOFF->Checked())
        SwitchAutomatically(reply);
    ExportMeasurement(reply);
    TakePutOffLater();
    return true;
}

void TForm1::SwitchAutomatically(const QByteArray& reply)
{
    const QByteArray text = TextAfterLastComma(reply);
    const std::optional<double> temperature = ParseReplyNumber(text);
    if (!temperature)
        ThrowNotANumber(QString::fromUtf8(text));
    const TSwitchCommand command = ChooseSwitchCommand(*temperature, SETemp1->Value(), SETemp2->Value(),
                                                       CBTemp1->ItemIndex(), CBTemp2->ItemIndex());
    RS232.WriteStr(SwitchCommandBytes(command)); // no command: nothing at all reaches the line
    ExchangeDelay(VornCommand::WaitAfterOutputCommand);
    GetStatus();
}

void TForm1::SetTimer1()
{
    Timer1->SetInterval(IntervalMilliseconds(TimeSP->Value()));
}

void TForm1::Timer1Timer()
{
    if constexpr (DebugMode)
        WriteLog("Timer1 ON");
    GetTemp();
}

void TForm1::BGetTempClick()
{
    GetTemp();
    // A measurement by hand starts the countdown anew; a stopped timer stays stopped.
    const bool running = Timer1->Enabled();
    Timer1->SetEnabled(!running);
    Timer1->SetEnabled(running);
}

void TForm1::TimeSPChange()
{
    SetTimer1();
    StoreInteger(Settings::Interval.Name, TimeSP->Value());
    UpdateTrayState(); // the published readings' expiry follows the interval at once
    if constexpr (DebugMode)
        SetStatusText(QStringLiteral("Interval ") + TimeSP->Text());
}

void TForm1::TimeSPExit()
{
    if (TimeSP->Text().isEmpty())
        TimeSP->SetValue(1);
}

void TForm1::SETemp1Exit()
{
    ThresholdExit(SETemp1, Settings::Temp1.Name, Settings::Temp1.IntegerDefault);
}

void TForm1::SETemp2Exit()
{
    ThresholdExit(SETemp2, Settings::Temp2.Name, Settings::Temp2.IntegerDefault);
}

void TForm1::ThresholdExit(TSpinEdit* field, const char* key, int defaultValue)
{
    // Typed by the user, so read with the user's decimal separator.
    bool ok = false;
    QLocale locale;
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    const double typed = locale.toDouble(field->Text().trimmed(), &ok);
    if (!ok || !std::isfinite(typed))
        ThrowNotANumber(field->Text());
    const double whole = std::clamp(std::trunc(typed), double(field->MinValue()), double(field->MaxValue()));
    field->SetValue(static_cast<long long>(whole));
    StoreInteger(key, field->Value());
    field->SetValue(IniFile ? IniFile->ReadInteger(Settings::Section, key, defaultValue) : field->Value());
    TimeSPExit();
}

void TForm1::CBTemp1Change()
{
    StoreInteger(Settings::Temp1sw.Name, CBTemp1->ItemIndex());
}

void TForm1::CBTemp2Change()
{
    StoreInteger(Settings::Temp2sw.Name, CBTemp2->ItemIndex());
}
