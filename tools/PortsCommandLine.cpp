#include "PortsCommandLine.h"

#include "AutostartEntry.h"
#include "SerialDevices.h"
#include "data/Errors.h"
#include "data/FileReplace.h"
#include "data/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTextStream>
#include <exception>
#include <unistd.h>

namespace PortsTool {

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
    if (!saved.open(QIODevice::WriteOnly) || saved.write(*entry) != entry->size() || !CommitWhole(saved)) {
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
