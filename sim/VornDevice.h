// The simulated Vorn instrument's behaviour, without any I/O: which bytes it answers to each
// command and what state it keeps. TVornSimulator (VornSimulator.h) puts it on a pseudo-terminal.
//
// The instrument as simulated here:
// - Commands are ASCII texts ended by CR. The text between two CRs is the command, taken exactly
//   (an LF or a space makes it a different, unknown command).
// - "VERS": the version line "VORN-TM <model digit> FW 1.08" (the model digit is the 9th character).
// - "TEMP": one value per channel, "%.1f" with a "." whatever the locale, joined by ",".
//   Values drift slowly and deterministically between 18.0 and 26.0.
//   In output mode the output channel (CH4 on model 1, CH3 on model 2) measures nothing: its field
//   is left empty, and as the instrument never ends its line with a comma, an empty last field is
//   left out. So model 1 with 4 channels answers "t1,t2,t3", model 2 answers "t1,t2,,t4".
// - "DIGI" / "ANAL": output mode on / off. "SWON" / "SWOF": switch on / off (kept in either mode).
//   None of these four is answered, unless AnswerOutputCommands ("OK").
// - "STAT": "<mode>,<switch>", that is "DIGI,ON", "DIGI,OFF", "ANAL,ON" or "ANAL,OFF".
//   No text of the off state contains the letters "ON" side by side.
// - A lone CR and any unknown command: no answer, unless AnswerLoneCR ("?"): an instrument that
//   complains about an empty line complains about a line it does not understand as well.
// - Every answer is one line ended by CR LF (CR only with OmitLF).
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

struct TSimOptions {
    int Model = 1;             // model digit of the version line (9th character); models 1 and 2 (0..9 accepted)
    std::string VersionLine;   // when not empty, replaces the version line verbatim (e.g. too short)
    int Channels = 4;          // number of channels in the TEMP line, 1..4 (clamped)
    bool Paced = false;        // write replies at the pace of 9600 baud 8N1 (about 1.04 ms a byte) or at once
    bool AnswerLoneCR = false; // answer a lone CR and unknown commands with "?"
    bool AnswerOutputCommands = false; // answer DIGI/ANAL/SWON/SWOF with "OK"
    bool Silent = false;               // never answer anything
    bool OmitLF = false;               // end reply lines with CR only (no LF)
    bool EndlessStream =
        false; // answer TEMP with an endless stream of bytes without LF (until the next command or the slave side closes)
    bool Garbage = false;          // answer TEMP with garbage bytes: NUL, invalid UTF-8, then the line end
    bool ContradictStatus = false; // the status line reports the opposite of the switch state
    int VanishAfter =
        -1; // after N complete commands (lone CR included), the line vanishes (the Nth goes unanswered); -1: never
};

// The output channel of a model: 3 for model 2, 4 for model 1 and any other model.
int OutputChannelOf(int model);

// The version line (without line end) of a model: "VORN-TM " + the model's digit + " FW 1.08".
std::string VersionLineFor(int model);

// The status line (without line end): "DIGI" or "ANAL", a comma, "ON" or "OFF".
std::string StatusLineFor(bool digital, bool switchOn);

// The temperature line (without line end) for the given channel values (one per channel, at most 4):
// each value as "%.1f" with ".", joined by ","; in output mode the model's output channel is empty,
// and a line never ends with a comma (an empty last field is dropped).
std::string TemperatureLineFor(const std::vector<double>& values, bool digital, int model);

// The garbage answer's bytes (without line end): a NUL and byte sequences that are not UTF-8.
const std::string& GarbageBytes();

// What the instrument does on one command.
struct TDeviceAnswer {
    std::string Bytes;        // bytes to put on the line now (may be empty)
    bool StartStream = false; // begin the endless stream (EndlessStream)
};

class TVornDevice {
public:
    explicit TVornDevice(TSimOptions options);

    // Handles one complete command (its text without the CR) and returns the answer.
    TDeviceAnswer Answer(const std::string& command);

    // The next TEMP answers are these lines verbatim (each with the line end), then drifting values again.
    // Scripted lines take precedence over Garbage and EndlessStream.
    void ScriptTemperatureLines(std::vector<std::string> lines);
    // The next TEMP answer is these bytes and no line end: an instrument cut off while it answers.
    // Takes precedence over the scripted lines, which follow it.
    void ScriptCutOffTemperatureReply(std::string bytes);
    // Replaces the status line from now on (verbatim, with the line end; an empty text gives an empty line).
    void SetStatusLine(std::string line);
    // Ends SetStatusLine's override: the status line follows the state again.
    void ClearStatusLine();

    // A piece of the endless stream: the temperature line without line end followed by a comma.
    std::string StreamChunk() const;

    bool DigitalMode() const { return FDigital; }
    bool SwitchOn() const { return FSwitchOn; }
    const TSimOptions& Options() const { return FOptions; }

private:
    std::string Line(const std::string& text) const; // text + line end
    std::string NextTemperatureLine();               // drifts the values, then formats them

    TSimOptions FOptions;
    bool FDigital = false;
    bool FSwitchOn = false;
    std::vector<std::string> FScripted; // pending scripted TEMP lines, in order
    size_t FScriptedNext = 0;
    std::optional<std::string> FCutOffReply; // the next TEMP answer, without line end
    std::optional<std::string> FStatusOverride;
    std::vector<double> FValues;
    std::minstd_rand FRandom{20240607u};
};
