#include "PortsTool.h"

#include "data/Errors.h"
#include "data/IniFile.h"
#include "data/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextStream>
#include <algorithm>
#include <exception>
#include <unistd.h>

namespace PortsTool {

namespace {

const QString DevFolder = QStringLiteral("/dev");
const QString StableNameFolder = QStringLiteral("/dev/serial/by-id");

// The driver that older kernels bind the ttyS ports without a UART to.
const QString PlaceholderDriver = QStringLiteral("serial8250");

// The longest /sys attribute read: the UART type is a number of a few digits.
constexpr qint64 MaxAttributeSize = 64;

// The system's path for a path under root: root's prefix removed.
QString SystemPath(const QString& root, const QString& path)
{
    if (!root.isEmpty() && path.startsWith(root + QLatin1Char('/')))
        return path.mid(root.size());
    return path;
}

// The kinds of serial device node in /dev, in listing order.
const QStringList DeviceKinds = {QStringLiteral("ttyUSB"), QStringLiteral("ttyACM"), QStringLiteral("ttyS")};

// A device node's place in the listing: kind, then number.
struct TNodeName {
    int Kind = 0;
    int Number = 0;
    QString Name;
};

std::optional<TNodeName> NodeNameOf(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^(ttyUSB|ttyACM|ttyS)([0-9]{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    return TNodeName{static_cast<int>(DeviceKinds.indexOf(match.captured(1))), match.captured(2).toInt(), name};
}

// A small text attribute of /sys, at most MaxAttributeSize bytes; empty when it cannot be read.
QByteArray ReadAttribute(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(MaxAttributeSize).trimmed();
}

// /dev/ttyUSBn or /dev/ttyACMn: numbered in the order adapters are plugged in.
bool IsNumberedAdapter(const QByteArray& device)
{
    static const QRegularExpression pattern(QStringLiteral("^/dev/tty(USB|ACM)[0-9]+$"));
    return pattern.match(QString::fromUtf8(device)).hasMatch();
}

// Whether the text can stand in a desktop entry line at all.
bool HasLineBreakOrControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c != QLatin1Char('\t') && (c.unicode() < 0x20 || c.unicode() == 0x7F); });
}

} // namespace

bool HasSerialHardware(const QString& root, const QString& name)
{
    const QString ttyFolder = root + QStringLiteral("/sys/class/tty/") + name;
    bool isNumber = false;
    const int uartType = ReadAttribute(ttyFolder + QStringLiteral("/type")).toInt(&isNumber);
    if (isNumber)
        return uartType != 0;
    const QFileInfo driver(ttyFolder + QStringLiteral("/device/driver"));
    return driver.exists() && QFileInfo(driver.canonicalFilePath()).fileName() != PlaceholderDriver;
}

TSerialDevices ListSerialDevices(const QString& root)
{
    TSerialDevices devices;

    // Links, broken ones included (QDir::System): an adapter's link may outlive it for a moment.
    const QFileInfoList links =
        QDir(root + StableNameFolder).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& link : links) {
        const QString path = StableNameFolder + QLatin1Char('/') + link.fileName();
        const QString target = link.isSymLink() ? SystemPath(root, link.symLinkTarget()) : path;
        devices.StableNames.append({path, target});
    }

    QList<TNodeName> nodes;
    const QStringList names =
        QDir(root + DevFolder)
            .entryList({QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS*")},
                       QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const std::optional<TNodeName> node = NodeNameOf(name);
        if (!node)
            continue;
        if (DeviceKinds.at(node->Kind) == QLatin1String("ttyS") && !HasSerialHardware(root, name))
            continue;
        nodes.append(*node);
    }
    std::sort(nodes.begin(), nodes.end(), [](const TNodeName& a, const TNodeName& b) {
        return a.Kind != b.Kind ? a.Kind < b.Kind : a.Number < b.Number;
    });
    for (const TNodeName& node : nodes)
        devices.Devices.append(DevFolder + QLatin1Char('/') + node.Name);
    return devices;
}

QString StableNameOf(const TSerialDevices& devices, const QString& device)
{
    for (const TStableName& stable : devices.StableNames) {
        if (stable.Device == device)
            return stable.Link;
    }
    return {};
}

std::optional<int> ParsePortName(const QByteArray& name)
{
    if (name.size() != 4 || name.left(3).toUpper() != "COM")
        return std::nullopt;
    const char digit = name.at(3);
    if (digit < '0' + FirstPort || digit > '0' + LastPort)
        return std::nullopt;
    return digit - '0';
}

QByteArray DevicePathFor(const QByteArray& typed, const QString& root, const QString& currentFolder)
{
    if (typed.isEmpty() || typed.startsWith('/'))
        return typed;
    const QString name = QFile::decodeName(typed);
    const QString here = QDir::cleanPath(QDir(currentFolder).absoluteFilePath(name));
    // A bare name is a device in /dev (also one not plugged in yet), unless it names a file of
    // the current folder that /dev does not have, such as a simulator's link.
    const bool inDev = QFileInfo::exists(root + DevFolder + QLatin1Char('/') + name);
    if (!typed.contains('/') && (inDev || !QFileInfo::exists(here)))
        return QFile::encodeName(DevFolder + QLatin1Char('/') + name);
    return QFile::encodeName(here);
}

QStringList NotesForDevice(const TSerialDevices& devices, const QString& root, int port, const QByteArray& device)
{
    QStringList notes;
    const QString path = QFile::decodeName(device);
    const QString portName = QStringLiteral("COM%1").arg(port);
    const QString onDisk = root + path;
    if (!QFileInfo(onDisk).exists()) {
        notes.append(QStringLiteral("Warning: %1 does not exist now. The mapping is written anyway; the program "
                                    "opens the device when it goes online, so plug the adapter in by then "
                                    "(vornmeter-ports --list shows the devices present).")
                         .arg(path));
        return notes;
    }
    if (::access(QFile::encodeName(onDisk).constData(), R_OK | W_OK) != 0) {
        notes.append(QStringLiteral("Note: you may not open %1 for reading and writing. Serial devices belong to "
                                    "the group dialout: sudo usermod -aG dialout $USER, then log in again.")
                         .arg(path));
    }
    if (IsNumberedAdapter(device)) {
        const QString stable = StableNameOf(devices, path);
        if (!stable.isEmpty()) {
            notes.append(QStringLiteral("Note: %1 is numbered in the order adapters are plugged in, so after a "
                                        "restart it may be another adapter. Its stable name is %2; to use it: "
                                        "vornmeter-ports --set %3 %2")
                             .arg(path, stable, portName));
        }
    }
    return notes;
}

QList<QByteArray> ReadPortMappings(const TIniFile& settings)
{
    QList<QByteArray> mappings;
    for (int port = FirstPort; port <= LastPort; ++port)
        mappings.append(settings.ReadString(Settings::PortsSection, Settings::PortKey(port), QByteArray()));
    return mappings;
}

void WritePortMapping(TIniFile& settings, int port, const QByteArray& device)
{
    settings.WriteString(Settings::PortsSection, Settings::PortKey(port), device);
}

std::optional<QString> DesktopExecArgument(const QString& argument)
{
    if (HasLineBreakOrControl(argument))
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    const bool quote = argument.isEmpty()
                       || std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString text;
    if (quote)
        text += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            text += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            text += QLatin1Char('%');
        text += c;
    }
    if (quote)
        text += QLatin1Char('"');
    // Exec is a string value: its own escapes are undone before the quoting above is read.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

std::optional<QByteArray> AutostartEntry(const QString& program)
{
    const std::optional<QString> exec = DesktopExecArgument(program);
    if (!exec)
        return std::nullopt;
    return QByteArrayLiteral(
               "# Written by vornmeter-ports --autostart on; vornmeter-ports --autostart off removes it.\n"
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vornmeter\n"
               "Comment=Starts the Vorn thermometer logger at log-in\n"
               "Exec=")
           + exec->toUtf8()
           + QByteArrayLiteral("\n"
                               "Icon=vornmeter\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n");
}

QString AutostartFile(const QString& configHome)
{
    return QDir(configHome).filePath(QStringLiteral("autostart/vornmeter.desktop"));
}

TPortsArguments ParsePortsArguments(const QList<QByteArray>& arguments)
{
    TPortsArguments result;
    bool haveCommand = false;
    // Records the command; a second one is an error.
    auto command = [&](TCommand which, const QByteArray& name) {
        if (haveCommand)
            result.Error =
                QStringLiteral("only one command at a time (%1 came after another)").arg(QString::fromUtf8(name));
        haveCommand = true;
        result.Command = which;
    };
    auto port = [&](const QByteArray& text) {
        const std::optional<int> number = ParsePortName(text);
        if (!number)
            result.Error = QStringLiteral("%1 is not a port name: use COM1 to COM9").arg(QString::fromUtf8(text));
        result.Port = number.value_or(0);
    };
    for (qsizetype i = 0; i < arguments.size() && result.Error.isEmpty(); ++i) {
        const QByteArray& name = arguments.at(i);
        // The next count arguments are the option's values.
        auto needs = [&](int count, const char* what) {
            if (i + count < arguments.size())
                return true;
            result.Error = QStringLiteral("%1 needs %2").arg(QString::fromUtf8(name), QLatin1String(what));
            return false;
        };
        if (name == "--list") {
            command(TCommand::List, name);
        } else if (name == "--help" || name == "-h") {
            command(TCommand::Help, name);
        } else if (name == "--set") {
            command(TCommand::Set, name);
            if (needs(2, "a port name and a device, e.g. --set COM1 /dev/ttyUSB0")) {
                port(arguments.at(++i));
                result.Device = arguments.at(++i);
                if (result.Error.isEmpty() && result.Device.isEmpty())
                    result.Error = QStringLiteral("--set needs a device; --unset removes a mapping");
            }
        } else if (name == "--unset") {
            command(TCommand::Unset, name);
            if (needs(1, "a port name, e.g. --unset COM1"))
                port(arguments.at(++i));
        } else if (name == "--autostart") {
            command(TCommand::Autostart, name);
            if (needs(1, "on or off")) {
                const QByteArray value = arguments.at(++i);
                if (value != "on" && value != "off")
                    result.Error = QStringLiteral("--autostart takes on or off, not %1").arg(QString::fromUtf8(value));
                result.AutostartOn = value == "on";
            }
        } else if (name == "--settings") {
            if (needs(1, "a file name")) {
                result.SettingsFile = arguments.at(++i);
                if (result.SettingsFile.isEmpty())
                    result.Error = QStringLiteral("--settings needs a file name");
            }
        } else {
            result.Error = QStringLiteral("unknown option %1").arg(QString::fromUtf8(name));
        }
    }
    return result;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: vornmeter-ports [--settings FILE] [COMMAND]\n"
        "Shows the serial devices present and points the program's port names COM1 to COM9 at them.\n"
        "\n"
        "  --list                 the serial devices present, then where COM1 to COM9 point\n"
        "                         (the default command)\n"
        "  --set COMn DEVICE      point COMn at DEVICE, e.g. --set COM1 /dev/serial/by-id/usb-FTDI_...\n"
        "                         (a bare name such as ttyUSB0 means /dev/ttyUSB0)\n"
        "  --unset COMn           remove COMn's mapping: the program opens /dev/ttyS(n-1) again\n"
        "  --autostart on|off     start vornmeter at log-in (writes or removes\n"
        "                         $XDG_CONFIG_HOME/autostart/vornmeter.desktop)\n"
        "  --settings FILE        use this settings file instead of the program's own\n"
        "  --help                 show this text\n"
        "  --version              show the program's name and version\n"
        "\n"
        "The names under /dev/serial/by-id stay the same whatever order USB adapters are plugged in;\n"
        "/dev/ttyUSB0 and /dev/ttyACM0 are numbered in that order. Prefer the stable name.\n"
        "The mappings live in the section [Ports] of the settings file that vornmeter beside this\n"
        "tool uses (--list names it); a running vornmeter uses a change the next time it goes online.\n"
        "Opening a serial device needs membership of the group dialout:\n"
        "  sudo usermod -aG dialout $USER    (then log in again)\n"
        "\n"
        "Exit status: 0 done, 1 a file could not be written, 2 wrong arguments.\n");
}

namespace {

void PrintListing(const TToolContext& context, QTextStream& out)
{
    const TSerialDevices devices = ListSerialDevices(context.Root);

    out << "Stable names (" << StableNameFolder << "):\n";
    if (devices.StableNames.isEmpty())
        out << "  none (no USB serial adapter plugged in)\n";
    for (const TStableName& stable : devices.StableNames)
        out << "  " << stable.Link << " -> " << stable.Device << '\n';

    out << "Serial devices:\n";
    if (devices.Devices.isEmpty())
        out << "  none\n";
    for (const QString& device : devices.Devices) {
        out << "  " << device;
        if (::access(QFile::encodeName(context.Root + device).constData(), R_OK | W_OK) != 0)
            out << "   (no access: sudo usermod -aG dialout $USER, then log in again)";
        out << '\n';
    }

    const bool exists = QFileInfo::exists(context.SettingsFile);
    out << "Port names in " << context.SettingsFile << (exists ? ":\n" : " (not written yet):\n");
    const QList<QByteArray> mappings = ReadPortMappings(TIniFile(context.SettingsFile));
    for (int port = FirstPort; port <= LastPort; ++port) {
        const QByteArray& device = mappings.at(port - FirstPort);
        out << "  COM" << port << " = ";
        if (device.isEmpty()) {
            out << "/dev/ttyS" << port - 1 << " (default)\n";
            continue;
        }
        out << QFile::decodeName(device);
        if (!QFileInfo::exists(context.Root + QFile::decodeName(device)))
            out << "   (missing now)";
        out << '\n';
    }
    const QString autostart = AutostartFile(context.ConfigHome);
    out << "Start at log-in: " << (QFileInfo::exists(autostart) ? "on (" + autostart + ")" : QStringLiteral("off"))
        << '\n';
}

int SetMapping(const TPortsArguments& arguments, const TToolContext& context, QTextStream& out, QTextStream& err)
{
    const QByteArray device = arguments.Command == TCommand::Set
                                  ? DevicePathFor(arguments.Device, context.Root, context.CurrentFolder)
                                  : QByteArray();
    if (!device.isEmpty()) {
        for (const QString& note :
             NotesForDevice(ListSerialDevices(context.Root), context.Root, arguments.Port, device))
            err << note << '\n';
        err.flush();
    }
    TIniFile settings(context.SettingsFile);
    WritePortMapping(settings, arguments.Port, device);
    if (device.isEmpty())
        out << "COM" << arguments.Port << " is not mapped now: the program opens /dev/ttyS" << arguments.Port - 1;
    else
        out << "COM" << arguments.Port << " = " << QFile::decodeName(device);
    out << "\nWritten to " << context.SettingsFile << ". A running vornmeter uses it the next time it goes online.\n";
    return 0;
}

int SetAutostart(bool on, const TToolContext& context, QTextStream& out, QTextStream& err)
{
    const QString file = AutostartFile(context.ConfigHome);
    if (!on) {
        if (!QFileInfo(file).exists() && !QFileInfo(file).isSymLink()) {
            out << "Autostart was already off (no " << file << ").\n";
            return 0;
        }
        if (!QFile::remove(file)) {
            err << "vornmeter-ports: cannot remove " << file << '\n';
            return 1;
        }
        out << "Autostart off: removed " << file << ".\n";
        return 0;
    }
    if (!QFileInfo(context.ProgramFile).isExecutable()) {
        err << "vornmeter-ports: there is no vornmeter program at " << context.ProgramFile << " to start at log-in.\n";
        return 1;
    }
    const std::optional<QByteArray> entry = AutostartEntry(context.ProgramFile);
    if (!entry) {
        err << "vornmeter-ports: the path " << context.ProgramFile
            << " holds a line break and cannot stand in an autostart entry.\n";
        return 1;
    }
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile saved(file);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(*entry) != entry->size() || !saved.commit()) {
        err << "vornmeter-ports: cannot write " << file << ": " << saved.errorString() << '\n';
        return 1;
    }
    if (context.ProgramFile.contains(QLatin1Char('%')))
        err << "Warning: the path holds \"%\", written \"%%\" as desktop entries require; desktops built on "
               "GLib (GNOME, Xfce, Cinnamon) still refuse such an entry. Install vornmeter in a folder without "
               "\"%\" if it does not start at log-in.\n";
    out << "Autostart on: " << file << " starts " << context.ProgramFile << " at log-in.\n"
        << "Tick 起動時にオンラインにする in its window so that it goes online and waits in the notification area.\n";
    return 0;
}

} // namespace

int RunPortsTool(const TPortsArguments& arguments, const TToolContext& context, QTextStream& out, QTextStream& err)
{
    int code = 2;
    try {
        if (!arguments.Error.isEmpty()) {
            err << "vornmeter-ports: " << arguments.Error << "\nTry vornmeter-ports --help.\n";
        } else {
            switch (arguments.Command) {
            case TCommand::Help:
                out << UsageText();
                code = 0;
                break;
            case TCommand::List:
                PrintListing(context, out);
                code = 0;
                break;
            case TCommand::Set:
            case TCommand::Unset:
                code = SetMapping(arguments, context, out, err);
                break;
            case TCommand::Autostart:
                code = SetAutostart(arguments.AutostartOn, context, out, err);
                break;
            }
        }
    } catch (const EVornError& error) {
        err << "vornmeter-ports: " << error.Message() << '\n';
        code = 1;
    } catch (const std::exception& error) {
        err << "vornmeter-ports: " << error.what() << '\n';
        code = 1;
    }
    out.flush();
    err.flush();
    return code;
}

} // namespace PortsTool
