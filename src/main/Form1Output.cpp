// The output terminal: the device model, the output mode and switch applied to the controls, the
// export records and the instrument, and the status read-back that makes the switch box follow
// the instrument.
#include "data/SettingsKeys.h"
#include "device/Delay.h"
#include "device/VornCommands.h"
#include "main/Form1.h"
#include "publish/Publishers.h"
#include "widgets/Controls.h"
#include "widgets/EventGuard.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <utility>

namespace {

// The channel that serves as the output terminal: CH3 on model 2, CH4 on every other model.
int OutputChannel(int deviceType)
{
    return deviceType == 2 ? 3 : 4;
}

} // namespace

void TForm1::SetDeviceType(int model)
{
    if (model == DeviceType)
        return;
    if (model == 1) {
        CBAorD->setText(QStringLiteral("CH4を出力端子にする"));
    } else if (model == 2) {
        CBAorD->setText(QStringLiteral("CH3を出力端子にする"));
        ExportCH[4].Enabled = false;
        StoreBool("CH4", false);
    }
    DeviceType = model;
    StoreInteger(Settings::VornVer.Name, model);
}

int TForm1::OutputTerminalChannel() const
{
    return CBAorD->Checked() ? OutputChannel(DeviceType) : 0;
}

void TForm1::ApplyOutputMode()
{
    const bool outputMode = CBAorD->Checked();
    CBONOFF->setEnabled(outputMode);
    CBAutoONOFF->setEnabled(outputMode);
    UpdateAutoControls();
    if (outputMode) {
        const int channel = OutputChannel(DeviceType);
        ExportCH[channel].Enabled = false;
        StoreBool(Settings::ChannelKey(channel).constData(), false);
    }
    if (FLink->State() != TLinkState::TState::Online)
        return;
    // Another exchange waiting for the instrument must not have our bytes interleaved with its
    // own: the mode is then applied, from the boxes as they then stand, once it ends.
    if (FExchangeGate.PutOffOutputMode())
        return;
    if (outputMode) {
        RS232.WriteStr(VornCommand::Digital);
        ExchangeDelay(VornCommand::WaitAfterOutputCommand);
        RS232.WriteStr(CBONOFF->Checked() ? VornCommand::SwitchOn : VornCommand::SwitchOff);
    } else {
        RS232.WriteStr(VornCommand::Analog);
    }
    ExchangeDelay(VornCommand::WaitAfterOutputCommand);
    GetStatus();
}

void TForm1::UpdateAutoControls()
{
    const bool enabled = CBAutoONOFF->isEnabled() && CBAutoONOFF->Checked();
    for (QWidget* control :
         {static_cast<QWidget*>(SETemp1), static_cast<QWidget*>(SETemp2), static_cast<QWidget*>(Label1),
          static_cast<QWidget*>(Label2), static_cast<QWidget*>(CBTemp1), static_cast<QWidget*>(CBTemp2)})
        control->setEnabled(enabled);
}

void TForm1::GetStatus()
{
    if (FLink->State() != TLinkState::TState::Online)
        return;
    const QByteArray reply = RS232.Query(VornCommand::Status);
    if (NoticeHangUp())
        return; // no status from a device that has gone: the box keeps its state
    WatchForHangUp();
    TakePutOffLater();
    SetTextFromStart(VornSTATUS, QString::fromUtf8(reply));
    const bool on = StatusLineIsOn(reply);
    FPublishers->OutputState(on);
    if (on == CBONOFF->Checked())
        return;
    // The user changed the output while this exchange waited: the device has not had the new
    // state yet, so its reply must not turn the box back. The pending application sends it and
    // reads the status again.
    if (FExchangeGate.OutputModePending())
        return;
    // The box follows the instrument, which applies the output mode once more. An instrument
    // that contradicts every command would make this chain endless; one further application is
    // all an honest instrument needs, so beyond it the reply is only shown.
    if (FStatusMirrorDepth > 0)
        return;
    ++FStatusMirrorDepth;
    try {
        CBONOFF->SetChecked(on);
    } catch (...) {
        --FStatusMirrorDepth;
        throw;
    }
    --FStatusMirrorDepth;
}

void TForm1::CBAorDClick()
{
    ApplyOutputMode();
    StoreBool(Settings::IO.Name, CBAorD->Checked());
    UpdateTrayState(); // the publishers drop the channel that became the output terminal
}

void TForm1::CBONOFFClick()
{
    ApplyOutputMode();
    StoreBool(Settings::SW.Name, CBONOFF->Checked());
}

void TForm1::CBAutoONOFFClick()
{
    UpdateAutoControls();
    StoreBool(Settings::Auto.Name, CBAutoONOFF->Checked());
}

void TForm1::ExchangeDelay(int ms)
{
    FExchangeGate.Wait(ms);
    if (FExchangeGate.Closed())
        return;
    // The outermost wait has ended: the hang-up watch (rested while the reply came) watches
    // again, and what the link put off meanwhile is taken once this exchange is done.
    WatchForHangUp();
    TakePutOffLater();
}

TExchangeGate::THooks TForm1::ExchangeGateHooks()
{
    TExchangeGate::THooks hooks;
    hooks.Wait = [](int ms) { Delay(ms); };
    // A zero timer fires when control is back in the event loop (or inside the next wait).
    hooks.Later = [this](std::function<void()> work) { QTimer::singleShot(0, this, Guarded(std::move(work))); };
    hooks.ApplyOutputMode = [this] { ApplyOutputMode(); };
    hooks.Measure = [this] { GetTemp(); };
    return hooks;
}
