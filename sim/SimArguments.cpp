/*
 * Turns the option strings into one TSimArguments, touching neither the terminal nor the file
 * system. ParseSimArguments walks the list with a single index, which its two helpers share: one
 * takes the following argument as the option's value, the other also checks it as a number. The
 * first mistake puts its text in Error and ends the walk, but fields set before it keep their
 * values, so a caller has to look at Error before using the rest. Device behaviour goes into
 * Options; the link path, scripted lines and trace setting stay beside it.
 */
#include "SimArguments.h"

#include <charconv>

namespace {

// A whole decimal integer within [low, high], or nothing.
std::optional<int> ParseInt(const std::string& text, int low, int high)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // Each test refuses something else: the pointer check "5x", where parsing stops early, and the
    // error code both "abc" and a number too big for int. from_chars skips no blanks and takes no
    // plus sign, so " 3" and "+3" are refused too, while "03" passes as 3.
    if (text.empty() || result.ec != std::errc() || result.ptr != end || value < low || value > high)
        return std::nullopt;
    return value;
}

// Cuts at each ';' and keeps empty pieces: "a;;b" gives "a", "" and "b", "a;" gives "a" and "",
// and an empty text gives one empty line, not an empty list.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(';', start);
        // Without a further ';', end is npos and the count is far too large; substr cuts it down
        // to what is left. After a trailing ';' start equals the text's size, which substr still
        // accepts and answers with an empty string.
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return lines;
        start = end + 1;
    }
}

} // namespace

std::string SimUsage()
{
    // Nothing ties this text to ParseSimArguments: names, ranges and defaults are typed here by
    // hand, so a changed option needs an edit in both places.
    return "Usage: vorn-sim [options]\n"
           "Simulates a Vorn thermometer on a pseudo-terminal and prints the terminal's path.\n"
           "Runs until SIGINT or SIGTERM.\n"
           "\n"
           "  --link PATH            make PATH a symlink to the terminal (removed on exit); only a\n"
           "                         missing PATH or an old symlink there is taken, anything else is refused\n"
           "  --model N              model digit of the version line, 0..9 (default 1; 2: CH3 is the output)\n"
           "  --version-line TEXT    answer VERS with TEXT verbatim\n"
           "  --channels N           channels in the TEMP line, 1..4 (default 4)\n"
           "  --temps 'L1;L2'        answer the next TEMP commands with these lines, then drift\n"
           "  --status TEXT          answer STAT with TEXT verbatim\n"
           "  --paced                write answers at 9600 baud (about 1 ms a byte)\n"
           "  --answer-cr            answer a lone CR and unknown commands with '?'\n"
           "  --answer-output        answer DIGI, ANAL, SWON and SWOF with 'OK'\n"
           "  --silent               never answer\n"
           "  --no-lf                end answers with CR only\n"
           "  --endless              answer TEMP with an endless stream without LF\n"
           "  --garbage              answer TEMP with NUL and bytes that are not UTF-8\n"
           "  --contradict-status    STAT reports the opposite of the switch\n"
           "  --vanish-after N       hang the line up after N commands (lone CR included)\n"
           "  --quiet                do not trace commands and answers on stderr\n"
           "  --help                 show this text\n"
           "  --version              show the program's name and version\n";
}

TSimArguments ParseSimArguments(const std::vector<std::string>& arguments)
{
    TSimArguments result;
    TSimOptions& options = result.Options;
    for (size_t i = 0; i < arguments.size() && result.Error.empty(); ++i) {
        const std::string& name = arguments[i];
        // The option's value, the next argument; sets Error when there is none.
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size()) {
                result.Error = name + " needs a value";
                return std::nullopt;
            }
            // Advancing the loop's own index keeps the value from being read as an option next.
            // The value is taken whatever it looks like: "--link --quiet" makes "--quiet" the path
            // and leaves the trace on.
            return arguments[++i];
        };
        auto number = [&](int low, int high) -> std::optional<int> {
            const auto text = value();
            // A missing value has already set Error in value(), and that message must stay.
            if (!text)
                return std::nullopt;
            const auto parsed = ParseInt(*text, low, high);
            if (!parsed)
                result.Error = name + " needs a whole number from " + std::to_string(low) + " to "
                               + std::to_string(high) + ", not '" + *text + "'";
            return parsed;
        };

        if (name == "--help" || name == "-h") {
            // Help and Version don't end the walk, so a wrong argument after them still sets Error
            // and both can be set at once.
            result.Help = true;
        } else if (name == "--version") {
            result.Version = true;
        } else if (name == "--link") {
            if (auto text = value())
                result.LinkPath = *text;
        } else if (name == "--model") {
            if (auto n = number(0, 9))
                options.Model = *n;
        } else if (name == "--version-line") {
            if (auto text = value())
                options.VersionLine = *text;
        } else if (name == "--channels") {
            if (auto n = number(1, 4))
                options.Channels = *n;
        } else if (name == "--temps") {
            if (auto text = value())
                result.Temperatures = SplitLines(*text);
        } else if (name == "--status") {
            // An optional, so that an empty text (answer STAT with an empty line) differs from the
            // option not being given.
            if (auto text = value())
                result.StatusLine = *text;
        } else if (name == "--vanish-after") {
            // 0 is a real setting, a line that is gone from the start. The default -1, never,
            // can't be typed because the range begins at 0.
            if (auto n = number(0, 1'000'000))
                options.VanishAfter = *n;
        } else if (name == "--paced") {
            options.Paced = true;
        } else if (name == "--answer-cr") {
            options.AnswerLoneCR = true;
        } else if (name == "--answer-output") {
            options.AnswerOutputCommands = true;
        } else if (name == "--silent") {
            options.Silent = true;
        } else if (name == "--no-lf") {
            options.OmitLF = true;
        } else if (name == "--endless") {
            options.EndlessStream = true;
        } else if (name == "--garbage") {
            options.Garbage = true;
        } else if (name == "--contradict-status") {
            options.ContradictStatus = true;
        } else if (name == "--quiet") {
            result.Quiet = true;
        } else {
            result.Error = "unknown option '" + name + "'";
        }
    }
    return result;
}
