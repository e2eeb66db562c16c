#pragma once
// vornmeter-ports: the decisions of the serial port set-up tool, as small functions without
// side effects beyond the files they are told to read or write.
//
// The program opens the port names COM1 to COM9; on Linux each name stands for a device file,
// chosen in the settings file's section "Ports" (COM1=/dev/serial/by-id/usb-FTDI_...), by default
// /dev/ttyS0 to /dev/ttyS8. This tool shows which serial devices are present and writes those
// mappings, so that nobody edits the settings file by hand; it also switches the log-in autostart
// entry on and off.
//
// Every function that looks at /dev or /sys takes the folder that stands for "/" as `root`: the
// empty text on the real system, a temporary folder holding a fake tree in tests. Paths it
// returns are as the system sees them (/dev/ttyUSB0), never prefixed with root.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;
class TIniFile;

namespace PortsTool {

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

// One argument of a desktop entry's Exec key, written by freedesktop.org's desktop entry quoting
// rules: an argument holding a reserved character (blank, tab, quote, backslash, $, `, ;, &, |,
// <, >, ~, *, ?, #, parentheses) is enclosed in double quotes with ", `, $ and \ escaped by a
// backslash; "%" becomes "%%" (it would start a field code); then, since Exec is a string value,
// every backslash is doubled once more. Nothing when the argument holds a line break or another
// control character other than tab, which no desktop entry line can carry.
std::optional<QString> DesktopExecArgument(const QString& argument);

// The autostart entry that starts program (an absolute path) at log-in: Type=Application,
// Name=Vornmeter, Exec with the quoted path, X-GNOME-Autostart-enabled=true, a Comment. Lines end
// with LF. Nothing when the path cannot stand in an Exec key (DesktopExecArgument).
std::optional<QByteArray> AutostartEntry(const QString& program);

// Where the log-in autostart entry lives: <configHome>/autostart/vornmeter.desktop.
QString AutostartFile(const QString& configHome);

// What the command line asks for.
enum class TCommand { List, Set, Unset, Autostart, Help };

struct TPortsArguments {
    TCommand Command = TCommand::List; // --list is also what no command means
    int Port = 0;                      // --set, --unset: 1 to 9
    QByteArray Device;                 // --set: the device as typed
    bool AutostartOn = false;          // --autostart on|off
    QByteArray SettingsFile;           // --settings FILE; empty: the program's own settings file
    QString Error;                     // not empty: the arguments are wrong, this says why
};

// Reads the arguments (without the program name). Options: --list, --set COMn DEVICE,
// --unset COMn, --autostart on|off, --settings FILE, --help (-h). At most one command; a wrong
// port name, a missing value, an unknown option or a second command sets Error.
TPortsArguments ParsePortsArguments(const QList<QByteArray>& arguments);

// The --help text.
QString UsageText();

// What a run needs from the system, gathered by the program's entry (tests fill it by hand).
struct TToolContext {
    QString Root;          // "" on the real system
    QString ProgramFile;   // the vornmeter program beside the tool (absolute)
    QString SettingsFile;  // the settings file to read and write (absolute)
    QString ConfigHome;    // $XDG_CONFIG_HOME or its default
    QString CurrentFolder; // the process's current folder
};

// Carries out the arguments' command. Writes results to out and warnings and errors to err.
// Returns the exit code: 0 done, 1 a file could not be written or the program is missing, 2 the
// arguments are wrong. Throws nothing.
int RunPortsTool(const TPortsArguments& arguments, const TToolContext& context, QTextStream& out, QTextStream& err);

} // namespace PortsTool
