// The program's command line (a pure parse), the error lines of a logger without a window, and
// the start-up without a window.
#include "app/CommandLine.h"
#include "app/DisplayStart.h"
#include "logger/ErrorLines.h"
#include "support/MainWindowFixture.h"
#include "window/TrayResidence.h"

#include <QPushButton>

namespace {

// One row of the option table: the arguments, without the program's name in front, and the mode
// the parser must answer with. The test below runs each row through ParseCommandLine, which takes
// a plain list and needs no application object, so a new rule of the command line is covered by
// adding a row.
struct TCase {
    const char* Name;
    QStringList Arguments;
    TRunMode Mode;
    const char* ErrorPart = ""; // Mode Error: a part of the message
};

} // namespace

TEST(CommandLine, OptionsAndTheirCombinations)
{
    // Used for both ends of a range: equal days are accepted, while 2026-05-02 to this day is one
    // day the wrong way round and must be refused.
    const QString day = QStringLiteral("2026-05-01");
    // Several rows pin an order of precedence: an unknown option beats help, help beats version
    // and a mode, and version beats a bad date. So "--version --from soon" still prints the
    // version, although "soon" is no day and --chart is absent.
    const TCase cases[] = {
        {"no option: the window", {}, TRunMode::Window},
        {"help", {"--help"}, TRunMode::Help},
        {"short help", {"-h"}, TRunMode::Help},
        {"version", {"--version"}, TRunMode::Version},
        {"short version", {"-v"}, TRunMode::Version},
        {"help wins over a mode", {"--headless", "--help"}, TRunMode::Help},
        {"help wins over version", {"--version", "--help"}, TRunMode::Help},
        {"version wins over a bad date", {"--version", "--from", "soon"}, TRunMode::Version},
        {"an unknown option wins over help", {"--help", "--bogus"}, TRunMode::Error, "Unknown option 'bogus'"},
        {"unknown short option", {"-x"}, TRunMode::Error, "Unknown option 'x'"},
        {"a stray argument", {"settings.ini"}, TRunMode::Error, "unexpected argument 'settings.ini'"},
        {"headless", {"--headless"}, TRunMode::Headless},
        {"chart", {"--chart", "out.png"}, TRunMode::Chart},
        {"chart with both days", {"--chart=out.png", "--from", day, "--to=2026-05-31"}, TRunMode::Chart},
        {"chart on one day", {"--chart", "out.png", "--from", day, "--to", day}, TRunMode::Chart},
        {"chart without its file", {"--chart"}, TRunMode::Error, "Missing value after '--chart'"},
        {"chart with an empty file name", {"--chart", ""}, TRunMode::Error, "--chart needs a file name"},
        {"chart twice", {"--chart", "a.png", "--chart", "b.png"}, TRunMode::Error, "more than once"},
        {"headless and chart", {"--headless", "--chart", "out.png"}, TRunMode::Error, "cannot be used together"},
        {"from without chart", {"--from", day}, TRunMode::Error, "--from needs --chart"},
        {"to with headless", {"--headless", "--to", day}, TRunMode::Error, "--to needs --chart"},
        {"a day that does not exist", {"--chart", "c", "--from", "2026-02-30"}, TRunMode::Error, "not '2026-02-30'"},
        {"a day in another layout", {"--chart", "c", "--to", "1.5.2026"}, TRunMode::Error, "YYYY-MM-DD"},
        {"a day without leading zeros", {"--chart", "c", "--to", "2026-5-1"}, TRunMode::Error, "YYYY-MM-DD"},
        {"from after to", {"--chart", "c", "--from", "2026-05-02", "--to", day}, TRunMode::Error, "comes after"},
        {"chart of a copied log folder", {"--chart", "c.png", "--log-folder", "/mnt/copy"}, TRunMode::Chart},
        {"log folder without chart", {"--log-folder", "/mnt/copy"}, TRunMode::Error, "--log-folder needs --chart"},
        {"an empty log folder name", {"--chart", "c.png", "--log-folder="}, TRunMode::Error, "needs a folder"},
        // Qt's own options reach the window, as before; a session manager restarts with -session.
        {"Qt's session option", {"-session", "1234abcd"}, TRunMode::Window},
        {"Qt's options in both forms", {"-platform", "xcb", "--style=fusion", "-reverse"}, TRunMode::Window},
        {"a Qt option without its value", {"-platform"}, TRunMode::Error, "-platform needs a value"},
        {"a Qt option without a window", {"--headless", "-platform", "xcb"}, TRunMode::Error, "no meaning with"},
    };
    // The checks inside are EXPECT, not ASSERT, so one failing row does not hide the rows after
    // it.
    for (const TCase& c : cases) {
        const TCommandLine parsed = ParseCommandLine(c.Arguments);
        // The parser's error text is printed along with the row's name: when a row that should
        // start something is refused, the failure shows why.
        EXPECT_EQ(parsed.Mode, c.Mode) << c.Name << ": " << parsed.Error.toStdString();
        // Only a part of the message is compared, which leaves the rest of its wording free to
        // change. In the other modes the error must stay empty.
        if (c.Mode == TRunMode::Error) {
            EXPECT_TRUE(parsed.Error.contains(QString::fromUtf8(c.ErrorPart)))
                << c.Name << ": " << parsed.Error.toStdString();
        } else {
            EXPECT_TRUE(parsed.Error.isEmpty()) << c.Name;
        }
    }
}

TEST(CommandLine, ChartCarriesItsFileAndDays)
{
    // --from stands before --chart here, so the check that days need a chart has to look at the
    // whole line and not at what was read so far. The space in the file name must survive.
    TCommandLine parsed =
        ParseCommandLine({"--from", "2026-04-30", "--chart", "/tmp/a chart.png", "--to", "2026-05-31"});
    // ASSERT, because the fields below mean nothing once the line was refused.
    ASSERT_EQ(parsed.Mode, TRunMode::Chart);
    EXPECT_EQ(parsed.ChartFile, "/tmp/a chart.png");
    EXPECT_EQ(parsed.From, QDate(2026, 4, 30));
    EXPECT_EQ(parsed.To, QDate(2026, 5, 31));

    EXPECT_TRUE(parsed.LogFolder.isEmpty());

    // Days that were not given come back as invalid dates, not as today. RunChart hands them on
    // unchanged, so whoever takes the request must handle an invalid day.
    parsed = ParseCommandLine({"--chart", "c.png", "--log-folder", "/mnt/other pc/logs"});
    EXPECT_FALSE(parsed.From.isValid());
    EXPECT_FALSE(parsed.To.isValid());
    EXPECT_EQ(parsed.LogFolder, "/mnt/other pc/logs");
}

TEST(CommandLine, HelpListsEveryOptionAndVersionNamesTheProgram)
{
    const QString help = CommandLineHelp();
    // The texts about defaults are checked like the options, so a change of a default's wording in
    // the help has to be made here too.
    for (const char* option :
         {"--help", "--version", "--headless", "--chart FILE", "--from YYYY-MM-DD", "--to YYYY-MM-DD",
          "--log-folder DIR", "(default: today)", "(default: the --to day)", "another name is a wrong argument"})
        EXPECT_TRUE(help.contains(QLatin1String(option))) << option;
    EXPECT_TRUE(help.endsWith('\n'));
    // Compared whole and without a line end, unlike the help: a new version number must be entered
    // here as well.
    EXPECT_EQ(VersionLine(), "vornmeter 0.05");
}

TEST(ErrorLines, OneLineBehindTheLocalTime)
{
    // Hour, minute and second are single digits on purpose: 7, 5 and 9 must come out as 07:05:09.
    const QDateTime when(QDate(2026, 5, 1), QTime(7, 5, 9));
    EXPECT_EQ(ErrorLine(when, QStringLiteral("不正なファイル名です")), "2026-05-01 07:05:09 不正なファイル名です\n");
    // Each line break becomes one space, with "\r\n" counted as a single break, so one error stays
    // one line. The "\r" at the end leaves a space before the closing newline.
    EXPECT_EQ(ErrorLine(when, QStringLiteral("first\r\nsecond\nthird\r")), "2026-05-01 07:05:09 first second third \n");
}

TEST_F(MainWindowTest, StartWithoutAWindowGoesOnlineWithoutIconWhateverRunSays)
{
    // The simulator must be running before FormCreate, which goes online within the call; the
    // online state is checked as soon as it returns.
    StartSimulator();
    WriteSettings({"Run=0"});
    Form = std::make_unique<TForm1>(TProgramPaths{SettingsPath(), Dir.path()});
    RunGuarded([this] { Form->FormCreate(TStartMode::Headless); });

    EXPECT_TRUE(Form->Logger().Headless());
    EXPECT_TRUE(Form->Logger().OnLine());
    EXPECT_FALSE(Form->Tray()->IconAdded());
    // The whole exchange is compared in order, so a command added, dropped or moved in the online
    // start fails here.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"", "VERS", "ANAL", "STAT", "STAT", "TEMP"}));
    // Going online without a window must not be stored as the window's own setting, or the next
    // start with a window would behave differently.
    EXPECT_TRUE(Settings().contains("Run=0\r\n")) << "the window's choice is left as it was";
    EXPECT_TRUE(Errors.isEmpty()) << Errors.join('|').toStdString();
}

// The three values are passed in as arguments, so the test needs neither a changed environment nor
// a missing display.
TEST(NoDisplayLine, NamesWhatWasTriedAndPointsAtHeadless)
{
    struct TCase {
        const char* Display;
        const char* Wayland;
        const char* Platform;
        // Only the middle of the line; the program's name and the hint at --headless are the same
        // for every row and are added in the comparison.
        const char* What;
    };
    // With both displays set, Wayland is named first. A platform such as eglfs is blamed itself,
    // even though DISPLAY holds :1.
    const TCase cases[] = {
        {"", "", "", "no display (DISPLAY and WAYLAND_DISPLAY are not set)"},
        {":1", "", "", "cannot open the display :1 (DISPLAY)"},
        {":1", "", "xcb", "cannot open the display :1 (DISPLAY)"},
        {":1", "wayland-0", "", "cannot open the display wayland-0 (WAYLAND_DISPLAY) or :1 (DISPLAY)"},
        {"", "wayland-1", "wayland", "cannot open the display wayland-1 (WAYLAND_DISPLAY)"},
        {":1", "", "eglfs", "the platform eglfs (QT_QPA_PLATFORM) could not start"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(NoDisplayLine(c.Display, c.Wayland, c.Platform),
                  QString("vornmeter: ") + c.What + "; vornmeter --headless logs without a window")
            << c.Display << " " << c.Wayland << " " << c.Platform;
}
