// The output terminal: the device model, the output mode and switch applied to the export records
// and the instrument, and the status read-back that makes the switch follow the instrument.
#include "data/SettingsKeys.h"
#include "device/Delay.h"
#include "device/VornCommands.h"
#include "logger/EventGuard.h"
#include "logger/Logger.h"
#include "publish/Publishers.h"

#include <QTimer>
#include <utility>

namespace {

// The channel that serves as the output terminal: CH3 on model 2, CH4 on every other model.
int OutputChannel(int deviceType)
{
    return deviceType == 2 ? 3 : 4;
}

} // namespace

void TLogger::SetDeviceType(int model)
{
    if (model == FDeviceType)
        return;
    if (model == 2) {
        ExportCH[4].Enabled = false;
        StoreBool("CH4", false);
    }
    FDeviceType = model;
    emit DeviceTypeChanged(model);
    StoreInteger(Settings::VornVer.Name, model);
}

int TLogger::OutputTerminalChannel() const
{
    return FOutputMode ? OutputChannel(FDeviceType) : 0;
}

void TLogger::ApplyOutputMode()
{
    if (FOutputMode) {
        const int channel = OutputChannel(FDeviceType);
        ExportCH[channel].Enabled = false;
        StoreBool(Settings::ChannelKey(channel).constData(), false);
    }
    if (FLink->State() != TLinkState::TState::Online)
        return;
    // Another exchange waiting for the instrument must not have our bytes interleaved with its
    // own: the mode is then applied, from the values as they then stand, once it ends.
    if (FExchangeGate.PutOffOutputMode())
        return;
    if (FOutputMode) {
        RS232.WriteStr(VornCommand::Digital);
        ExchangeDelay(VornCommand::WaitAfterOutputCommand);
        RS232.WriteStr(FSwitch ? VornCommand::SwitchOn : VornCommand::SwitchOff);
    } else {
        RS232.WriteStr(VornCommand::Analog);
    }
    ExchangeDelay(VornCommand::WaitAfterOutputCommand);
    GetStatus();
}

void TLogger::GetStatus()
{
    if (FLink->State() != TLinkState::TState::Online)
        return;
    const QByteArray reply = RS232.Query(VornCommand::Status);
    if (NoticeHangUp())
        return; // no status from a device that has gone: the switch keeps its state
    WatchForHangUp();
    TakePutOffLater();
    ShowStatusLine(QString::fromUtf8(reply));
    const bool on = StatusLineIsOn(reply);
    FPublishers->OutputState(on);
    if (on == FSwitch)
        return;
    // The user changed the output while this exchange waited: the device has not had the new
    // state yet, so its reply must not turn the switch back. The pending application sends it
    // and reads the status again.
    if (FExchangeGate.OutputModePending())
        return;
    // The switch follows the instrument, which applies the output mode once more. An instrument
    // that contradicts every command would make this chain endless; one further application is
    // all an honest instrument needs, so beyond it the reply is only shown.
    if (FStatusMirrorDepth > 0)
        return;
    ++FStatusMirrorDepth;
    try {
        emit OutputSwitchChanged(on);
        SetOutputSwitch(on);
    } catch (...) {
        --FStatusMirrorDepth;
        throw;
    }
    --FStatusMirrorDepth;
}

void TLogger::ExchangeDelay(int ms)
{
    FExchangeGate.Wait(ms);
    ExchangeWaitEnded();
}

void TLogger::ExchangeWaitEnded()
{
    if (FExchangeGate.Closed())
        return;
    // The outermost wait has ended: the hang-up watch (rested while the reply came) watches
    // again, and what the link put off meanwhile is taken once this exchange is done.
    WatchForHangUp();
    TakePutOffLater();
}

TExchangeGate::THooks TLogger::ExchangeGateHooks()
{
    TExchangeGate::THooks hooks;
    hooks.Wait = [](int ms) { Delay(ms); };
    // A zero timer fires when control is back in the event loop (or inside the next wait).
    hooks.Later = [this](std::function<void()> work) { QTimer::singleShot(0, this, Guarded(std::move(work))); };
    hooks.ApplyOutputMode = [this] { ApplyOutputMode(); };
    hooks.Measure = [this] { GetTemp(); };
    return hooks;
}
