#pragma once
// vornmeter-ports, finding serial devices and naming them: the serial devices present (/dev, /sys),
// the port names COM1 to COM9 and the device each one points to in the settings file, and the
// notes --set gives about a device.
//
// Every function that looks at /dev or /sys takes the folder that stands for "/" as `root`: the
// empty text on the real system, a temporary folder holding a fake tree in tests. Paths it
// returns are as the system sees them (/dev/ttyUSB0), never prefixed with root.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class TIniFile;

namespace PortsTool {

// Where udev keeps the adapters' stable names.
inline const QString StableNameFolder = QStringLiteral("/dev/serial/by-id");

// The port names the program knows: COM1 to COM9.
inline constexpr int FirstPort = 1;
inline constexpr int LastPort = 9;

// One link of /dev/serial/by-id: a name that udev derives from the adapter's maker, model and
// serial number, so it stays the same whatever order adapters are plugged in.
struct TStableName {
    QString Link;   // "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
    QString Device; // the device it points to, "/dev/ttyUSB0" (even when that is missing)
};

// The serial devices present under root.
struct TSerialDevices {
    QList<TStableName> StableNames; // every /dev/serial/by-id link, sorted by name
    // /dev/ttyUSBn, then /dev/ttyACMn, then the /dev/ttySn with real hardware, each in number
    // order (ttyUSB2 before ttyUSB10).
    QStringList Devices;
};

// Whether /dev/ttySn (name "ttySn") is a serial port with hardware behind it. The kernel makes
// ttyS0 to ttyS31 whether or not a UART exists; those without one report UART type 0 ("unknown")
// in /sys/class/tty/<name>/type. So a port counts when that attribute holds a number other than 0.
// Where a driver offers no such attribute, the port counts when /sys/class/tty/<name>/device/driver
// exists and is not the placeholder driver "serial8250" (which older kernels bind the empty ports
// to). A port this rule misses can still be mapped with --set.
bool HasSerialHardware(const QString& root, const QString& name);

// Reads the devices as described at TSerialDevices. A missing /dev/serial/by-id (no USB adapter
// plugged in) gives no stable names.
TSerialDevices ListSerialDevices(const QString& root);

// The first stable name that points to device ("/dev/ttyUSB0"); empty when there is none.
QString StableNameOf(const TSerialDevices& devices, const QString& device);

// The port number of a port name, by the program's rule: "COM" in any letter case followed by
// one digit 1 to 9 ("com3" gives 3). Nothing for any other text ("COM10", "COM0", " COM1").
std::optional<int> ParsePortName(const QByteArray& name);

// The device path to store for what the user typed. A bare name without "/" that names a file
// in /dev ("ttyUSB0") becomes that path ("/dev/ttyUSB0"); another relative path is made absolute
// against currentFolder, because the program resolves it against its own current folder later;
// an absolute path is kept as it stands. Empty stays empty.
QByteArray DevicePathFor(const QByteArray& typed, const QString& root, const QString& currentFolder);

// What --set tells the user about the device it is about to store (one line per note, each a
// whole sentence): that the device does not exist now (the mapping is still written: an adapter
// may be unplugged while setting up), and, for /dev/ttyUSBn or /dev/ttyACMn with a stable name,
// that name with the command that puts it in place of port COM<port>; and, for a present device
// this process may not open for reading and writing, how to join the dialout group. No notes for
// a present, usable by-id link.
QStringList NotesForDevice(const TSerialDevices& devices, const QString& root, int port, const QByteArray& device);

// The device each port name points to in the section Ports; empty where none is set (the program
// then opens /dev/ttyS(n-1)). Index 0 is COM1. Reading never fails (see TIniFile).
QList<QByteArray> ReadPortMappings(const TIniFile& settings);

// Writes "COMn=device" in the section Ports; the empty device removes the mapping's effect (the
// program treats an empty value as no mapping). Other sections, keys and lines stay as they are.
// Throws EIniFileError when the file cannot be written.
void WritePortMapping(TIniFile& settings, int port, const QByteArray& device);

} // namespace PortsTool
