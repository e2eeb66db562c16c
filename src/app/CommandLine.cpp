/*
 * Turns the program's arguments into one TCommandLine: a run mode with its checked values, or the
 * Error mode with a message. Qt's window options are set apart first, because QCommandLineParser
 * would reject them as unknown. The rest is parsed against one option table, from which the help
 * text is built too. The checks then run in a fixed order, and the first that fails decides the
 * message. Nothing is printed here.
 */
#include "app/CommandLine.h"

#include "data/DayText.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <algorithm>

#ifndef VORN_VERSION
// Used when the build defines no version. It has to be a string literal, because VersionLine joins
// it to the name at compile time.
#define VORN_VERSION "0.05"
#endif

namespace {

// The program's own options, in the order --help lists them.
QList<QCommandLineOption> ProgramOptions()
{
    // An option with a third text takes a value; the others are plain switches. A line break in a
    // description starts a new, indented line in the help.
    return {
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("show this text")),
        QCommandLineOption({QStringLiteral("v"), QStringLiteral("version")},
                           QStringLiteral("show the program's name and version")),
        QCommandLineOption(QStringLiteral("headless"),
                           QStringLiteral("log without window, notification area icon or boxes; needs no display.\n"
                                          "Goes online at start, errors go to standard error")),
        QCommandLineOption(QStringLiteral("chart"),
                           QStringLiteral("draw the logged temperatures into FILE and end (no window)"),
                           QStringLiteral("FILE")),
        QCommandLineOption(QStringLiteral("from"),
                           QStringLiteral("with --chart: the first day to draw (default: the --to day)"),
                           QStringLiteral("YYYY-MM-DD")),
        QCommandLineOption(QStringLiteral("to"), QStringLiteral("with --chart: the last day to draw (default: today)"),
                           QStringLiteral("YYYY-MM-DD")),
        QCommandLineOption(QStringLiteral("log-folder"),
                           QStringLiteral("with --chart: draw the logs in DIR (such as a copy from another\n"
                                          "machine) instead of the program's own; no threshold lines then"),
                           QStringLiteral("DIR")),
    };
}

// Qt's options of a windowed program, which QApplication takes out of the arguments itself.
struct TQtOption {
    const char* Name;
    // True when the value may stand in the next argument, which then has to be taken out too.
    bool TakesValue;
};
constexpr TQtOption QtWindowOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"display", true},       {"session", true},
    {"style", true},         {"stylesheet", true},
    {"geometry", true},      {"qwindowgeometry", true},
    {"title", true},         {"qwindowtitle", true},
    {"icon", true},          {"qwindowicon", true},
    {"name", true},          {"reverse", false},
    {"widgetcount", false},
};

// Accepts one or two dashes and ignores an attached value: -platform, --platform and
// --platform=offscreen all give the name platform. Null means the argument is left to our own
// parser.
const TQtOption* FindQtOption(const QString& argument)
{
    if (!argument.startsWith(QLatin1Char('-')))
        return nullptr;
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    name = name.section(QLatin1Char('='), 0, 0);
    const auto found = std::find_if(std::begin(QtWindowOptions), std::end(QtWindowOptions),
                                    [&](const TQtOption& option) { return name == QLatin1String(option.Name); });
    return found == std::end(QtWindowOptions) ? nullptr : found;
}

// The arguments split into ours and Qt's window options (each with its value).
struct TSplitArguments {
    QStringList Ours;
    QStringList QtOptions; // the options as given, for the error message
    QString Error;
};

// For example, -platform offscreen --headless gives QtOptions {-platform} and Ours {--headless}.
// The separate value is dropped, since only the option itself is needed for a message.
TSplitArguments SplitQtOptions(const QStringList& arguments)
{
    TSplitArguments split;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            split.Ours += arguments.mid(i); // the parser's end of options
            break;
        }
        const TQtOption* option = FindQtOption(argument);
        if (!option) {
            split.Ours += argument;
            continue;
        }
        split.QtOptions += argument;
        // With = the value is part of this argument. Otherwise the next argument is skipped,
        // whatever it looks like, or the parser would take it for a stray one. An option at the
        // very end has no value to skip and is an error.
        if (option->TakesValue && !argument.contains(QLatin1Char('='))) {
            if (++i >= arguments.size()) {
                split.Error = QStringLiteral("%1 needs a value").arg(argument);
                break;
            }
        }
    }
    return split;
}

TCommandLine Failed(const QString& why)
{
    TCommandLine result;
    result.Mode = TRunMode::Error;
    result.Error = why;
    return result;
}

} // namespace

TCommandLine ParseCommandLine(const QStringList& arguments)
{
    const TSplitArguments split = SplitQtOptions(arguments);
    if (!split.Error.isEmpty())
        return Failed(split.Error);

    QCommandLineParser parser;
    // Letters after a single dash are separate short options: -hv means -h -v, and -chart is not
    // read as --chart.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    const QList<QCommandLineOption> options = ProgramOptions();
    parser.addOptions(options);
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QStringLiteral("vornmeter")} + split.Ours))
        return Failed(parser.errorText());
    // Everything after a bare -- is positional to the parser, so -- --headless ends here too, with
    // '--headless' as the unexpected argument.
    if (!parser.positionalArguments().isEmpty())
        return Failed(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst()));

    TCommandLine result;
    // Help and version return before the checks below, so --help --from x still shows the help.
    // When both are given, help wins.
    if (parser.isSet(QStringLiteral("help"))) {
        result.Mode = TRunMode::Help;
        return result;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        result.Mode = TRunMode::Version;
        return result;
    }
    // The parser's value() would quietly give the last of several values, so a repeat is refused.
    // A repeated --headless changes nothing and passes.
    for (const char* withValue : {"chart", "from", "to", "log-folder"})
        if (parser.values(QLatin1String(withValue)).size() > 1)
            return Failed(QStringLiteral("--%1 is given more than once").arg(QLatin1String(withValue)));

    const bool headless = parser.isSet(QStringLiteral("headless"));
    const bool chart = parser.isSet(QStringLiteral("chart"));
    if (headless && chart)
        return Failed(QStringLiteral("--headless and --chart cannot be used together"));
    if (parser.isSet(QStringLiteral("log-folder"))) {
        if (!chart)
            return Failed(QStringLiteral("--log-folder needs --chart"));
        result.LogFolder = parser.value(QStringLiteral("log-folder"));
        // An empty value can be given as --log-folder= and is refused, so in a successful result
        // an empty LogFolder means that the option was not given.
        if (result.LogFolder.isEmpty())
            return Failed(QStringLiteral("--log-folder needs a folder"));
    }
    // A day that was not given stays an invalid QDate; the defaults named in the help are not
    // filled in here.
    for (const char* dateOption : {"from", "to"}) {
        const QString name = QLatin1String(dateOption);
        if (!parser.isSet(name))
            continue;
        if (!chart)
            return Failed(QStringLiteral("--%1 needs --chart").arg(name));
        const QString text = parser.value(name);
        const std::optional<QDate> day = ParseDay(text);
        if (!day)
            return Failed(QStringLiteral("--%1 needs a day written YYYY-MM-DD, not '%2'").arg(name, text));
        (name == QLatin1String("from") ? result.From : result.To) = *day;
    }
    // Compared only when both days were given. The same day twice is a range of one day and
    // passes.
    if (result.From.isValid() && result.To.isValid() && result.From > result.To)
        return Failed(QStringLiteral("--from %1 comes after --to %2")
                          .arg(result.From.toString(Qt::ISODate), result.To.toString(Qt::ISODate)));
    // Only one of the two modes can be set by now, so the message can name it: --chart a.png
    // -style fusion is refused with -style and --chart.
    if ((headless || chart) && !split.QtOptions.isEmpty())
        return Failed(QStringLiteral("%1 is an option of the window; it has no meaning with --%2")
                          .arg(split.QtOptions.constFirst(), QLatin1String(headless ? "headless" : "chart")));

    if (chart) {
        result.ChartFile = parser.value(QStringLiteral("chart"));
        if (result.ChartFile.isEmpty())
            return Failed(QStringLiteral("--chart needs a file name"));
        result.Mode = TRunMode::Chart;
    } else if (headless) {
        // With neither option, Mode keeps the value that TCommandLine starts with.
        result.Mode = TRunMode::Headless;
    }
    return result;
}

QString CommandLineHelp()
{
    QString text = QStringLiteral("Usage: vornmeter [--headless | --chart FILE [--from YYYY-MM-DD] [--to YYYY-MM-DD]\n"
                                  "                                         [--log-folder DIR]]\n"
                                  "Logs a Vorn serial thermometer. Without options it shows its window and its icon\n"
                                  "in the notification area.\n"
                                  "\n");
    for (const QCommandLineOption& option : ProgramOptions()) {
        QStringList names;
        for (const QString& name : option.names())
            names += (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        QString left = QStringLiteral("  ") + names.join(QStringLiteral(", "));
        if (!option.valueName().isEmpty())
            left += QLatin1Char(' ') + option.valueName();
        const QStringList lines = option.description().split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // The names fill a column of 26 characters on the first line only; further description
            // lines get 26 blanks instead, so the texts stay aligned. "  -h, --help" has 12
            // characters and is padded with 14.
            text += (i == 0 ? left : QString()).leftJustified(26) + QLatin1Char(' ') + lines.at(i) + QLatin1Char('\n');
            left.clear();
        }
    }
    text +=
        QStringLiteral("\n"
                       "--chart draws today's measurements unless --from or --to says otherwise, into a PNG\n"
                       "picture, or a PDF when FILE ends in .pdf; another name is a wrong argument.\n"
                       "The window takes Qt's own options too (-platform NAME, -session ID, -style NAME, ...).\n"
                       "Exit status: 0 done (also when ended by SIGTERM or SIGINT), 1 failure, 2 wrong arguments.\n");
    return text;
}

QString VersionLine()
{
    return QStringLiteral("vornmeter " VORN_VERSION);
}
