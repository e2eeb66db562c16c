// The decisions of vornmeter-ports: which serial devices it lists, which port names it takes,
// what it writes into the settings file and into the autostart entry.
#include "PortsTool.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace PortsTool;

namespace {

// A fake root with /dev and /sys as a few kinds of machine have them.
class FakeTree {
public:
    FakeTree() { EXPECT_TRUE(FDir.isValid()); }

    QString Root() const { return FDir.path(); }

    // A file standing for a device node.
    void Node(const QString& path) { WriteFile(path, ""); }

    void Link(const QString& target, const QString& path)
    {
        QDir().mkpath(QFileInfo(Root() + path).absolutePath());
        ASSERT_TRUE(QFile::link(target, Root() + path)) << path.toStdString();
    }

    // /sys/class/tty/<name> bound to driver, with UART type when type is not empty.
    void Tty(const QString& name, const QString& driver, const QString& type = QString())
    {
        const QString driverFolder = "/sys/bus/platform/drivers/" + driver;
        QDir().mkpath(Root() + driverFolder);
        QDir().mkpath(Root() + "/sys/class/tty/" + name + "/device");
        Link(Root() + driverFolder, "/sys/class/tty/" + name + "/device/driver");
        if (!type.isEmpty())
            WriteFile("/sys/class/tty/" + name + "/type", type.toUtf8() + "\n");
    }

    void WriteFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(Root() + path).absolutePath());
        WriteWholeFile(Root() + path, content);
    }

private:
    QTemporaryDir FDir;
};

} // namespace

TEST(PortsTool, ListsStableNamesAdaptersAndOnlyTheSerialPortsWithHardware)
{
    FakeTree tree;
    for (const char* node : {"/dev/ttyUSB0", "/dev/ttyUSB10", "/dev/ttyUSB2", "/dev/ttyACM0", "/dev/ttyS0",
                             "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4", "/dev/ttyS5", "/dev/ttyS6",
                             "/dev/tty0", "/dev/ttyprintk", "/dev/ttyUSBx", "/dev/console"})
        tree.Node(node);
    tree.Tty("ttyS0", "serial");          // a UART found through ACPI/PnP, no type attribute
    tree.Tty("ttyS1", "serial8250", "0"); // an empty port on an older kernel
    tree.Tty("ttyS2", "serial8250", "4"); // a UART found by the legacy probe
    // ttyS3: no /sys entry at all (a container's /dev).
    tree.Tty("ttyS4", "port", "0");  // an empty port on a kernel with serial-base port devices
    tree.Tty("ttyS5", "port", "4");  // a 16550A there
    tree.Tty("ttyS6", "serial8250"); // the placeholder, no type attribute
    tree.Link("../../ttyUSB2", "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
    tree.Link("../../ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    tree.Link("../../ttyUSB7", "/dev/serial/by-id/usb-gone-if00-port0"); // left behind, broken

    const TSerialDevices devices = ListSerialDevices(tree.Root());

    ASSERT_EQ(devices.StableNames.size(), 3);
    EXPECT_EQ(devices.StableNames[0].Link, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0");
    EXPECT_EQ(devices.StableNames[0].Device, "/dev/ttyUSB0");
    EXPECT_EQ(devices.StableNames[1].Link, "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
    EXPECT_EQ(devices.StableNames[1].Device, "/dev/ttyUSB2");
    EXPECT_EQ(devices.StableNames[2].Device, "/dev/ttyUSB7");
    EXPECT_EQ(devices.Devices, QStringList({"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyACM0",
                                            "/dev/ttyS0", "/dev/ttyS2", "/dev/ttyS5"}));

    EXPECT_EQ(StableNameOf(devices, "/dev/ttyUSB2"), "/dev/serial/by-id/usb-Prolific_PL2303-if00-port0");
    EXPECT_EQ(StableNameOf(devices, "/dev/ttyUSB10"), "");

    // No adapter plugged in: no by-id folder at all.
    FakeTree bare;
    bare.Node("/dev/ttyS0");
    const TSerialDevices none = ListSerialDevices(bare.Root());
    EXPECT_TRUE(none.StableNames.isEmpty());
    EXPECT_TRUE(none.Devices.isEmpty());
}

TEST(PortsTool, PortNamesAreCom1ToCom9InAnyLetterCase)
{
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"COM1", 1},
        {"com9", 9},
        {"Com5", 5},
        {"cOM3", 3},
        {"COM0", std::nullopt},
        {"COM10", std::nullopt},
        {"COM", std::nullopt},
        {"", std::nullopt},
        {" COM1", std::nullopt},
        {"COM1 ", std::nullopt},
        {"LPT1", std::nullopt},
        {"COMa", std::nullopt},
        {"/dev/ttyS0", std::nullopt},
    };
    for (const auto& [name, port] : cases)
        EXPECT_EQ(ParsePortName(name), port) << name;
}

TEST(PortsTool, TypedDevicesBecomePathsTheProgramCanOpenFromAnyFolder)
{
    FakeTree tree;
    tree.Node("/dev/ttyUSB0");
    tree.Node("/home/u/run/vorn-sim.tty"); // a simulator's line in the current folder
    const QString here = tree.Root() + "/home/u/run";
    const QByteArray hereBytes = QFile::encodeName(here);
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"/dev/serial/by-id/usb-x", "/dev/serial/by-id/usb-x"}, // absolute: as it stands
        {"/dev/ttyUSB9", "/dev/ttyUSB9"},                       // even when missing
        {"ttyUSB0", "/dev/ttyUSB0"},                            // bare name in /dev
        {"ttyUSB1", "/dev/ttyUSB1"},                            // not plugged in yet: still /dev
        {"vorn-sim.tty", hereBytes + "/vorn-sim.tty"},          // a file here that /dev lacks
        {"./vorn-sim.tty", hereBytes + "/vorn-sim.tty"},
        {"../sim/line", QFile::encodeName(tree.Root()) + "/home/u/sim/line"},
        {"", ""},
    };
    for (const auto& [typed, stored] : cases)
        EXPECT_EQ(DevicePathFor(typed, tree.Root(), here), stored) << typed.constData();
}

TEST(PortsTool, SetWarnsAboutMissingDevicesAndPointsToTheStableName)
{
    FakeTree tree;
    tree.Node("/dev/ttyUSB0");
    tree.Node("/dev/ttyUSB1");
    tree.Link("../../ttyUSB0", "/dev/serial/by-id/usb-FTDI_A1B2C3-if00-port0");
    const TSerialDevices devices = ListSerialDevices(tree.Root());

    const QStringList missing = NotesForDevice(devices, tree.Root(), 1, "/dev/ttyUSB5");
    ASSERT_EQ(missing.size(), 1);
    EXPECT_TRUE(missing[0].startsWith("Warning: /dev/ttyUSB5 does not exist now.")) << missing[0].toStdString();

    const QStringList numbered = NotesForDevice(devices, tree.Root(), 2, "/dev/ttyUSB0");
    ASSERT_EQ(numbered.size(), 1);
    EXPECT_TRUE(numbered[0].endsWith("vornmeter-ports --set COM2 /dev/serial/by-id/usb-FTDI_A1B2C3-if00-port0"))
        << numbered[0].toStdString();

    EXPECT_TRUE(NotesForDevice(devices, tree.Root(), 1, "/dev/serial/by-id/usb-FTDI_A1B2C3-if00-port0").isEmpty());
    EXPECT_TRUE(NotesForDevice(devices, tree.Root(), 1, "/dev/ttyUSB1").isEmpty()); // no stable name to offer
}

TEST(PortsTool, SetAndUnsetChangeOnlyThePortKeys)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("vornmeter.ini");
    // A file as the program and Windows tools leave it: CR LF, a foreign key, a comment, a mapping.
    const QByteArray before = "[Vorn meter]\r\nInterval=5\r\nCOM=COM2\r\n; kept\r\n[Ports]\r\nCOM2=/dev/ttyS1\r\n"
                              "Other=x\r\n[Later]\r\nA=1\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    TIniFile settings(path);
    WritePortMapping(settings, 2, "/dev/serial/by-id/usb-FTDI_A1-if00-port0");
    WritePortMapping(settings, 3, "/home/u/run/vorn-sim.tty");
    EXPECT_EQ(ReadWholeFile(path), "[Vorn meter]\r\nInterval=5\r\nCOM=COM2\r\n; kept\r\n[Ports]\r\n"
                                   "COM2=/dev/serial/by-id/usb-FTDI_A1-if00-port0\r\nOther=x\r\n"
                                   "COM3=/home/u/run/vorn-sim.tty\r\n[Later]\r\nA=1\r\n");

    WritePortMapping(settings, 2, QByteArray());
    const QList<QByteArray> mappings = ReadPortMappings(settings);
    ASSERT_EQ(mappings.size(), 9);
    EXPECT_EQ(mappings[1], "");
    EXPECT_EQ(mappings[2], "/home/u/run/vorn-sim.tty");
    EXPECT_TRUE(ReadWholeFile(path).contains("\r\nCOM2=\r\nOther=x\r\n"));

    // The section is made when the file has none.
    TIniFile fresh(dir.filePath("fresh.ini"));
    WritePortMapping(fresh, 1, "/dev/ttyUSB0");
    EXPECT_EQ(ReadWholeFile(fresh.FileName()), "[Ports]\r\nCOM1=/dev/ttyUSB0\r\n");
}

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

TEST(PortsTool, CommandLines)
{
    struct Case {
        QList<QByteArray> Arguments;
        TCommand Command;
        int Port;
        const char* Device;
        const char* Settings;
        bool Error;
    };
    const Case cases[] = {
        {{}, TCommand::List, 0, "", "", false},
        {{"--list", "--settings", "/tmp/v.ini"}, TCommand::List, 0, "", "/tmp/v.ini", false},
        {{"--set", "com2", "/dev/ttyUSB0"}, TCommand::Set, 2, "/dev/ttyUSB0", "", false},
        {{"--settings", "a b.ini", "--unset", "COM9"}, TCommand::Unset, 9, "", "a b.ini", false},
        {{"-h"}, TCommand::Help, 0, "", "", false},
        {{"--set", "COM10", "/dev/ttyUSB0"}, TCommand::Set, 0, "/dev/ttyUSB0", "", true},
        {{"--set", "COM1"}, TCommand::Set, 0, "", "", true},
        {{"--set", "COM1", ""}, TCommand::Set, 1, "", "", true},
        {{"--unset"}, TCommand::Unset, 0, "", "", true},
        {{"--settings"}, TCommand::List, 0, "", "", true},
        {{"--list", "--unset", "COM1"}, TCommand::Unset, 1, "", "", true},
        {{"--frobnicate"}, TCommand::List, 0, "", "", true},
        {{"COM1"}, TCommand::List, 0, "", "", true},
    };
    for (const Case& c : cases) {
        const TPortsArguments parsed = ParsePortsArguments(c.Arguments);
        const std::string what = c.Arguments.join(' ').toStdString();
        EXPECT_EQ(!parsed.Error.isEmpty(), c.Error) << what << ": " << parsed.Error.toStdString();
        if (c.Error)
            continue;
        EXPECT_EQ(parsed.Command, c.Command) << what;
        EXPECT_EQ(parsed.Port, c.Port) << what;
        EXPECT_EQ(parsed.Device, QByteArray(c.Device)) << what;
        EXPECT_EQ(parsed.SettingsFile, QByteArray(c.Settings)) << what;
    }
    const TPortsArguments on = ParsePortsArguments({"--autostart", "on"});
    EXPECT_TRUE(on.Error.isEmpty());
    EXPECT_TRUE(on.AutostartOn);
    EXPECT_FALSE(ParsePortsArguments({"--autostart", "off"}).AutostartOn);
    EXPECT_FALSE(ParsePortsArguments({"--autostart", "yes"}).Error.isEmpty());
}

TEST(PortsTool, AutostartOnWritesTheEntryAndOffRemovesIt)
{
    FakeTree tree;
    tree.WriteFile("/my programs/vornmeter", "#!/bin/sh\n");
    QFile(tree.Root() + "/my programs/vornmeter").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    TToolContext context;
    context.Root = tree.Root();
    context.ProgramFile = tree.Root() + "/my programs/vornmeter";
    context.ConfigHome = tree.Root() + "/config";
    const QString entry = tree.Root() + "/config/autostart/vornmeter.desktop";

    QString output, errors;
    QTextStream out(&output), err(&errors);
    TPortsArguments arguments;
    arguments.Command = TCommand::Autostart;
    arguments.AutostartOn = true;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << errors.toStdString();
    EXPECT_TRUE(ReadWholeFile(entry).contains("\nExec=\"" + context.ProgramFile.toUtf8() + "\"\n"));

    arguments.AutostartOn = false;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << "off twice is still off";

    // Without a program beside the tool there is nothing to start.
    context.ProgramFile = tree.Root() + "/nowhere/vornmeter";
    arguments.AutostartOn = true;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 1);
    EXPECT_FALSE(QFileInfo::exists(entry));
}
