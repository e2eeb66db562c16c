// vornmeter-ports, finding serial devices: which devices it lists, which port names it takes,
// how a typed device becomes a path, the notes on a device, and the mappings in the settings file.
#include "FakeTree.h"
#include "SerialDevices.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace PortsTool;

TEST(PortsTool, ListsStableNamesAdaptersAndOnlyTheSerialPortsWithHardware)
{
    TFakeTree tree;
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
    TFakeTree bare;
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
    TFakeTree tree;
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
    TFakeTree tree;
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
    WriteWholeFile(path, before);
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
