// The simulated instrument's answers, without a line: the decisions of VornDevice.h and the
// argument parser of vorn-sim.
#include "SimArguments.h"
#include "VornDevice.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Checks the instrument's answers as direct calls: command text without its CR goes into Answer,
// and the returned bytes and stream flag are compared with what is expected. The free line
// builders come first, then a TVornDevice, whose answers depend on its options, on the output
// commands it has already taken and on scripted lines. Because that state carries over from one
// Answer to the next, each table case builds its own device. The last test gives argument lists to
// ParseSimArguments and looks at the filled-in result or at its Error text.
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // The step moves start past the comma just used, so "20.5,,23.5" gives "20.5", then an empty
    // field, and leaves "23.5" for the line after the loop.
    for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
        fields.push_back(line.substr(start, comma - start));
    // The rest is added even when empty, so there is one field more than there are commas; a
    // trailing comma would therefore upset the field count checked below.
    fields.push_back(line.substr(start));
    return fields;
}

} // namespace

TEST(VornDevice, VersionLineCarriesTheModelDigitAsNinthCharacter)
{
    for (int model : {1, 2, 7}) {
        const std::string line = VersionLineFor(model);
        ASSERT_GE(line.size(), 9u);
        // Adding to '0' gives a digit only for models 0 to 9. In "VORN-TM 1" the digit has index
        // 8.
        EXPECT_EQ(line[8], static_cast<char>('0' + model)) << line;
    }
}

TEST(VornDevice, StatusLineHasOnExactlyWhenTheSwitchIsOn)
{
    for (bool digital : {false, true}) {
        for (bool on : {false, true}) {
            const std::string line = StatusLineFor(digital, on);
            // None of "DIGI", "ANAL" and "OFF" contains "ON", so finding it anywhere in the line
            // means the switch.
            EXPECT_EQ(line.find("ON") != std::string::npos, on) << line;
            // With position 0, rfind can match only at the start, which makes this a prefix test.
            EXPECT_EQ(line.rfind(digital ? "DIGI" : "ANAL", 0), 0u) << line;
        }
    }
}

// The channel taken out in digital mode is CH4 for model 1 and CH3 for model 2. An emptied channel
// keeps its comma only while another value follows it; otherwise that value would be read as the
// wrong channel.
TEST(VornDevice, OutputModeEmptiesTheModelsOutputChannel)
{
    struct TCase {
        std::vector<double> Values;
        bool Digital;
        int Model;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {{20.5, 21.5, 22.5, 23.5}, false, 1, "20.5,21.5,22.5,23.5"},
        {{20.5, 21.5, 22.5, 23.5}, false, 2, "20.5,21.5,22.5,23.5"},
        {{20.5, 21.5, 22.5, 23.5}, true, 1, "20.5,21.5,22.5"},  // CH4 empty: no trailing comma
        {{20.5, 21.5, 22.5, 23.5}, true, 2, "20.5,21.5,,23.5"}, // CH3 empty, CH4 keeps its place
        {{20.5, 21.5, 22.5}, true, 1, "20.5,21.5,22.5"},        // no CH4 to take out
        {{20.5, 21.5, 22.5}, true, 2, "20.5,21.5"},
        {{20.5}, true, 1, "20.5"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TemperatureLineFor(c.Values, c.Digital, c.Model), c.Expected)
            << "model " << c.Model << (c.Digital ? " DIGI" : " ANAL") << ", " << c.Values.size() << " channels";
}

// Each case: options, commands sent in order, and the answer expected to the last one.
TEST(VornDevice, AnswersFollowTheOptions)
{
    struct TCase {
        const char* Name;
        std::function<void(TSimOptions&)> Configure;
        // The texts carry no CR, as Answer expects; an empty string stands for a CR sent alone.
        std::vector<std::string> Commands;
        std::string Expected;
    };
    const std::string garbage = GarbageBytes() + "\r\n";
    // Matching is exact: "VERS\n" and "temp" both count as unknown commands, the first for its
    // extra LF and the second for its case.
    const std::vector<TCase> cases = {
        {"version", [](TSimOptions&) {}, {"VERS"}, "VORN-TM 1 FW 1.08\r\n"},
        {"version model 2", [](TSimOptions& o) { o.Model = 2; }, {"VERS"}, "VORN-TM 2 FW 1.08\r\n"},
        {"version override", [](TSimOptions& o) { o.VersionLine = "VORN"; }, {"VERS"}, "VORN\r\n"},
        {"CR only", [](TSimOptions& o) { o.OmitLF = true; }, {"VERS"}, "VORN-TM 1 FW 1.08\r"},
        {"silent", [](TSimOptions& o) { o.Silent = true; }, {"VERS"}, ""},
        {"lone CR ignored", [](TSimOptions&) {}, {""}, ""},
        {"unknown ignored", [](TSimOptions&) {}, {"VERS\n"}, ""},
        {"lone CR answered", [](TSimOptions& o) { o.AnswerLoneCR = true; }, {""}, "?\r\n"},
        {"unknown answered", [](TSimOptions& o) { o.AnswerLoneCR = true; }, {"temp"}, "?\r\n"},
        {"output command quiet", [](TSimOptions&) {}, {"DIGI"}, ""},
        {"output command answered", [](TSimOptions& o) { o.AnswerOutputCommands = true; }, {"SWOF"}, "OK\r\n"},
        {"status at start", [](TSimOptions&) {}, {"STAT"}, "ANAL,OFF\r\n"},
        {"status follows", [](TSimOptions&) {}, {"DIGI", "SWON", "STAT"}, "DIGI,ON\r\n"},
        {"status after off", [](TSimOptions&) {}, {"DIGI", "SWON", "SWOF", "STAT"}, "DIGI,OFF\r\n"},
        {"status after ANAL", [](TSimOptions&) {}, {"DIGI", "ANAL", "STAT"}, "ANAL,OFF\r\n"},
        {"contradict on", [](TSimOptions& o) { o.ContradictStatus = true; }, {"DIGI", "SWON", "STAT"}, "DIGI,OFF\r\n"},
        {"contradict off", [](TSimOptions& o) { o.ContradictStatus = true; }, {"DIGI", "SWOF", "STAT"}, "DIGI,ON\r\n"},
        {"garbage", [](TSimOptions& o) { o.Garbage = true; }, {"TEMP"}, garbage},
        {"stream", [](TSimOptions& o) { o.EndlessStream = true; }, {"TEMP"}, ""},
    };
    for (const TCase& c : cases) {
        TSimOptions options;
        c.Configure(options);
        TVornDevice device(options);
        TDeviceAnswer answer;
        // Only the last answer is kept; the commands before it are there to change the device's
        // state.
        for (const std::string& command : c.Commands)
            answer = device.Answer(command);
        EXPECT_EQ(answer.Bytes, c.Expected) << c.Name;
        // This comparison works because the one case with EndlessStream ends in TEMP. A new case
        // that sets the option but ends in another command may need its own expected flag.
        EXPECT_EQ(answer.StartStream, options.EndlessStream) << c.Name;
    }
    // The garbage has to hold a zero byte but no LF, so that a reader collecting up to LF still
    // gets it as one line.
    EXPECT_NE(GarbageBytes().find('\0'), std::string::npos);
    EXPECT_EQ(GarbageBytes().find('\n'), std::string::npos);
}

// ContradictStatus turns round only the switch part of the STAT answer, as the table above shows;
// the getters must go on telling the real state.
TEST(VornDevice, StateFollowsTheOutputCommandsEvenWhenContradicting)
{
    TSimOptions options;
    options.ContradictStatus = true;
    TVornDevice device(options);
    device.Answer("DIGI");
    device.Answer("SWON");
    EXPECT_TRUE(device.DigitalMode());
    EXPECT_TRUE(device.SwitchOn());
    device.Answer("ANAL");
    device.Answer("SWOF");
    EXPECT_FALSE(device.DigitalMode());
    EXPECT_FALSE(device.SwitchOn());
}

TEST(VornDevice, TemperaturesDriftWithinRangeAndScriptedLinesComeFirst)
{
    TSimOptions options;
    options.Channels = 3;
    TVornDevice device(options);
    // Each TEMP uses up one scripted line. The empty one is a line too and is answered with a bare
    // CR LF, not with generated values.
    device.ScriptTemperatureLines({"1,2", ""});
    device.ScriptCutOffTemperatureReply("21.");
    EXPECT_EQ(device.Answer("TEMP").Bytes, "21.") << "a cut-off reply has no line end and comes first";
    EXPECT_EQ(device.Answer("TEMP").Bytes, "1,2\r\n");
    EXPECT_EQ(device.Answer("TEMP").Bytes, "\r\n");

    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
        std::string line = device.Answer("TEMP").Bytes;
        ASSERT_EQ(line.substr(line.size() - 2), "\r\n");
        // The line end has to go before splitting, or strtod would stop at the CR in the last
        // field and the check of *end would fail.
        line.resize(line.size() - 2);
        const auto fields = SplitFields(line);
        ASSERT_EQ(fields.size(), 3u) << line;
        for (const std::string& field : fields) {
            char* end = nullptr;
            const double value = std::strtod(field.c_str(), &end);
            // strtod stops at the first character it can't use, so a zero byte here means the
            // whole field was read. An empty field passes this check too, but its value 0 fails
            // the range.
            EXPECT_EQ(*end, '\0') << line;
            EXPECT_GE(value, 18.0) << line;
            EXPECT_LE(value, 26.0) << line;
            // "21.5" has size 4 and its point at 2, leaving 2. Without a point, find returns npos
            // and the unsigned subtraction wraps: "21" gives 3 and fails.
            EXPECT_EQ(field.size() - field.find('.'), 2u) << "one decimal: " << line;
        }
        lines.push_back(line);
    }
    EXPECT_NE(lines.front(), lines.back()) << "values should drift";

    // An empty status line is still an override and gives a bare CR LF. Only ClearStatusLine
    // brings back the answer made from the state, here the starting one.
    device.SetStatusLine("");
    EXPECT_EQ(device.Answer("STAT").Bytes, "\r\n");
    device.ClearStatusLine();
    EXPECT_EQ(device.Answer("STAT").Bytes, "ANAL,OFF\r\n");
}

TEST(SimArguments, ParsesEveryOptionAndRejectsWrongOnes)
{
    const TSimArguments all = ParseSimArguments(
        {"--model",         "2",        "--channels",     "3",         "--paced",   "--answer-cr",
         "--answer-output", "--silent", "--no-lf",        "--endless", "--garbage", "--contradict-status",
         "--vanish-after",  "5",        "--temps",        "1,2;;3",    "--status",  "X",
         "--link",          "/tmp/l",   "--version-line", "V",         "--quiet"});
    // A failed parse ends the test here with its message, before the single fields are compared.
    ASSERT_EQ(all.Error, "");
    const TSimOptions& o = all.Options;
    EXPECT_EQ(o.Model, 2);
    EXPECT_EQ(o.Channels, 3);
    EXPECT_EQ(o.VanishAfter, 5);
    EXPECT_EQ(o.VersionLine, "V");
    EXPECT_TRUE(o.Paced && o.AnswerLoneCR && o.AnswerOutputCommands && o.Silent && o.OmitLF && o.EndlessStream
                && o.Garbage && o.ContradictStatus);
    // Semicolons separate the lines because commas already separate the channels; the empty part
    // between two semicolons is kept as an empty line.
    EXPECT_EQ(all.Temperatures, (std::vector<std::string>{"1,2", "", "3"}));
    EXPECT_EQ(all.StatusLine, "X");
    EXPECT_EQ(all.LinkPath, "/tmp/l");
    EXPECT_TRUE(all.Quiet);
    EXPECT_FALSE(all.Help);

    EXPECT_TRUE(ParseSimArguments({"--help"}).Help);
    // These cover a missing value, a number too large, text after a number, channel counts on both
    // sides of 1 to 4, a negative count and an unknown option. The -1 is refused only as an
    // argument: the simulator's tests set VanishAfter to -1 directly to turn the count off.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{{"--model"},
                                                                                       {"--model", "10"},
                                                                                       {"--model", "1x"},
                                                                                       {"--channels", "0"},
                                                                                       {"--channels", "5"},
                                                                                       {"--vanish-after", "-1"},
                                                                                       {"--bogus"},
                                                                                       {"--link"}})
        EXPECT_NE(ParseSimArguments(wrong).Error, "") << wrong[0] << (wrong.size() > 1 ? " " + wrong[1] : "");
}
