// vornmeter-ports, the desktop and autostart entry: the quoting of the program's path and the
// entry it writes.
#include "AutostartEntry.h"
#include "support/Printers.h"

#include <QList>
#include <algorithm>
#include <gtest/gtest.h>

using namespace PortsTool;

TEST(PortsTool, ExecArgumentsAreQuotedByTheDesktopEntryRules)
{
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"/usr/bin/vornmeter", "/usr/bin/vornmeter"},
        {"/home/u/My Programs/vornmeter", R"("/home/u/My Programs/vornmeter")"},
        {"/opt/a$b/vornmeter", R"("/opt/a\\$b/vornmeter")"},   // \$ inside quotes, \ doubled as a string
        {"/opt/a\\b/vornmeter", R"("/opt/a\\\\b/vornmeter")"}, // a literal backslash takes four
        {"/opt/say \"hi\"/x", R"("/opt/say \\"hi\\"/x")"},
        {"/opt/it's/x", R"("/opt/it's/x")"},
        {"/opt/100%/x", "/opt/100%%/x"}, // % would start a field code
        {"/opt/a b%/x", R"("/opt/a b%%/x")"},
        {"/opt/back`tick`/x", R"("/opt/back\\`tick\\`/x")"},
        {"/opt/tab\there/x", R"("/opt/tab\there/x")"}, // tab: quoted, written as \t
        {"/opt/新しい/vornmeter", "/opt/新しい/vornmeter"},
        {"/opt/line\nbreak/x", std::nullopt},
    };
    for (const auto& [argument, written] : cases)
        EXPECT_EQ(DesktopExecArgument(argument), written) << argument.toStdString();
}

TEST(PortsTool, AutostartEntryStartsTheProgramAtLogIn)
{
    const std::optional<QByteArray> entry = AutostartEntry("/home/u/vorn meter/vornmeter");
    ASSERT_TRUE(entry);
    const QList<QByteArray> lines = entry->split('\n');
    EXPECT_TRUE(lines.contains("[Desktop Entry]"));
    EXPECT_TRUE(lines.contains("Type=Application"));
    EXPECT_TRUE(lines.contains("Name=Vornmeter"));
    EXPECT_TRUE(lines.contains("Exec=\"/home/u/vorn meter/vornmeter\""));
    EXPECT_TRUE(lines.contains("X-GNOME-Autostart-enabled=true"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith("Comment="); }));
    EXPECT_FALSE(AutostartEntry("/tmp/a\nb/vornmeter"));
    EXPECT_EQ(AutostartFile("/home/u/.config"), "/home/u/.config/autostart/vornmeter.desktop");
}
