#include "logger/SwitchRule.h"

#include "device/VornCommands.h"

TSwitchCommand ChooseSwitchCommand(double temperature, int upper, int lower, int upperAction, int lowerAction)
{
    constexpr int ActionOn = 0;
    constexpr int ActionOff = 1;
    TSwitchCommand command = TSwitchCommand::None;
    if (upperAction == lowerAction)
        command = upperAction == ActionOff ? TSwitchCommand::On : TSwitchCommand::Off;
    if (temperature >= upper)
        command = upperAction == ActionOn ? TSwitchCommand::On : TSwitchCommand::Off;
    if (temperature <= lower)
        command = lowerAction == ActionOn ? TSwitchCommand::On : TSwitchCommand::Off;
    return command;
}

QByteArray SwitchCommandBytes(TSwitchCommand command)
{
    switch (command) {
    case TSwitchCommand::On:
        return VornCommand::SwitchOn;
    case TSwitchCommand::Off:
        return VornCommand::SwitchOff;
    case TSwitchCommand::None:
        break;
    }
    return {};
}

qint64 IntervalMilliseconds(int minutes)
{
    return minutes > 0 ? static_cast<qint64>(minutes) * 60 * 1000 : 0;
}
