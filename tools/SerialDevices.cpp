#include "SerialDevices.h"

#include "data/IniFile.h"
#include "data/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <unistd.h>

namespace PortsTool {

namespace {

const QString DevFolder = QStringLiteral("/dev");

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

} // namespace PortsTool
