/*
 * Decides which bytes the instrument answers to a command and keeps the state behind them: mode,
 * switch, channel values and what a test has scripted. Answer is the centre: it first applies the
 * command to the state, then picks the reply, and the free functions above it format the lines.
 * There is no locking here, so calls from several threads must be serialised by the owner, as
 * TVornSimulator does with its mutex.
 */
#include "VornDevice.h"

#include <algorithm>
#include <charconv>
#include <utility>

int OutputChannelOf(int model)
{
    return model == 2 ? 3 : 4;
}

std::string VersionLineFor(int model)
{
    // Needs a model from 0 to 9 to give one digit: 10 would give ':'. The constructor clamps
    // Channels but not Model.
    return std::string("VORN-TM ") + static_cast<char>('0' + model) + " FW 1.08";
}

std::string StatusLineFor(bool digital, bool switchOn)
{
    return std::string(digital ? "DIGI" : "ANAL") + (switchOn ? ",ON" : ",OFF");
}

namespace {

// "%.1f" without the C locale's say: the program under test may have set a comma locale.
std::string FormatValue(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

} // namespace

std::string TemperatureLineFor(const std::vector<double>& values, bool digital, int model)
{
    const size_t output = static_cast<size_t>(OutputChannelOf(model));
    std::vector<std::string> fields;
    for (size_t channel = 1; channel <= values.size(); ++channel)
        fields.push_back(digital && channel == output ? std::string() : FormatValue(values[channel - 1]));
    // At most one field is empty, the output channel's, so one removal is enough. Model 2 in
    // output mode with 20.5, 21.5 and 22.5 gives the fields "20.5", "21.5" and "", and the line
    // "20.5,21.5".
    if (!fields.empty() && fields.back().empty())
        fields.pop_back();

    std::string line;
    for (size_t i = 0; i < fields.size(); ++i)
        line += (i ? "," : "") + fields[i];
    return line;
}

const std::string& GarbageBytes()
{
    // The length is given because the text begins with a NUL, where a plain C string would end. It
    // must be counted anew when the bytes change.
    static const std::string bytes("\0\xFF\xC3\x28,\xA0\xA1,\xF0\x28\x8C\xBC,\xE2\x82", 15);
    return bytes;
}

TVornDevice::TVornDevice(TSimOptions options) : FOptions(std::move(options))
{
    // Clamped before the loop, since the size of FValues decides how many fields a TEMP line has:
    // 7 channels become 4, starting at 20.5 to 23.5.
    FOptions.Channels = std::clamp(FOptions.Channels, 1, 4);
    for (int channel = 1; channel <= FOptions.Channels; ++channel)
        FValues.push_back(19.5 + channel); // 20.5, 21.5, ...: channels are told apart at a glance
}

std::string TVornDevice::Line(const std::string& text) const
{
    return text + (FOptions.OmitLF ? "\r" : "\r\n");
}

std::string TVornDevice::NextTemperatureLine()
{
    std::uniform_int_distribution<int> step(-2, 2); // tenths of a degree per reading
    // Each channel takes one draw, the unmeasured output channel included, so switching the mode
    // doesn't shift the sequence. A value of 25.9 with a step of 2 would reach 26.1 and is held at
    // 26.0.
    for (double& value : FValues)
        value = std::clamp(value + step(FRandom) / 10.0, 18.0, 26.0);
    return TemperatureLineFor(FValues, FDigital, FOptions.Model);
}

TDeviceAnswer TVornDevice::Answer(const std::string& command)
{
    const bool outputCommand = command == "DIGI" || command == "ANAL" || command == "SWON" || command == "SWOF";
    if (command == "DIGI")
        FDigital = true;
    else if (command == "ANAL")
        FDigital = false;
    else if (command == "SWON")
        FSwitchOn = true;
    else if (command == "SWOF")
        FSwitchOn = false;

    TDeviceAnswer answer;
    // The order of these branches is the precedence: cut-off reply, scripted lines, endless
    // stream, garbage, drifting values. Only the last one moves the values on.
    if (command == "TEMP") {
        if (FCutOffReply) {
            // The exchange empties the optional, so the reply is given once; it skips Line()
            // because it must have no line end.
            answer.Bytes = *std::exchange(FCutOffReply, std::nullopt);
        } else if (FScriptedNext < FScripted.size()) {
            answer.Bytes = Line(FScripted[FScriptedNext++]);
            if (FScriptedNext == FScripted.size()) {
                FScripted.clear();
                FScriptedNext = 0;
            }
        } else if (FOptions.EndlessStream) {
            answer.StartStream = true;
        } else if (FOptions.Garbage) {
            answer.Bytes = Line(GarbageBytes());
        } else {
            answer.Bytes = Line(NextTemperatureLine());
        }
    } else if (command == "VERS") {
        answer.Bytes = Line(FOptions.VersionLine.empty() ? VersionLineFor(FOptions.Model) : FOptions.VersionLine);
    } else if (command == "STAT") {
        // The inequality flips the switch when ContradictStatus is set: on is reported as "OFF",
        // while the mode stays true. An override is sent as it is, unflipped.
        answer.Bytes =
            Line(FStatusOverride ? *FStatusOverride : StatusLineFor(FDigital, FSwitchOn != FOptions.ContradictStatus));
    } else if (outputCommand) {
        if (FOptions.AnswerOutputCommands)
            answer.Bytes = Line("OK");
    } else if (FOptions.AnswerLoneCR) { // a lone CR or an unknown command
        answer.Bytes = Line("?");
    }

    // Tested last, so a silent device still changes mode and switch and uses up its scripted
    // lines.
    if (FOptions.Silent)
        return {};
    return answer;
}

void TVornDevice::ScriptTemperatureLines(std::vector<std::string> lines)
{
    // Replaces lines still pending instead of adding to them; the index must go back to 0 with
    // them.
    FScripted = std::move(lines);
    FScriptedNext = 0;
}

void TVornDevice::ScriptCutOffTemperatureReply(std::string bytes)
{
    FCutOffReply = std::move(bytes);
}

void TVornDevice::SetStatusLine(std::string line)
{
    FStatusOverride = std::move(line);
}

std::string TVornDevice::StreamChunk() const
{
    // The closing comma lets repeated pieces read as one line that goes on. The values don't drift
    // here, so pieces stay alike until the state changes.
    return TemperatureLineFor(FValues, FDigital, FOptions.Model) + ",";
}

void TVornDevice::ClearStatusLine()
{
    FStatusOverride.reset();
}
