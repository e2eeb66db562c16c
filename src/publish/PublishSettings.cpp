#include "publish/PublishSettings.h"

#include "data/IniFile.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char MqttSection[] = "MQTT";
constexpr char MetricsSection[] = "Metrics";
constexpr qint64 MaxPasswordFileSize = 4096;

QString ReadText(const TIniFile& ini, const char* section, const char* key, const QString& defaultValue)
{
    return QString::fromUtf8(ini.ReadString(section, key, defaultValue.toUtf8())).trimmed();
}

int ReadPort(const TIniFile& ini, const char* section, int defaultValue)
{
    const int port = ini.ReadInteger(section, "Port", defaultValue);
    return port >= 1 && port <= 65535 ? port : defaultValue;
}

} // namespace

TMqttSettings LoadMqttSettings(const TIniFile& ini)
{
    TMqttSettings s;
    s.Enabled = ini.ReadBool(MqttSection, "Enabled", false);
    s.Host = ReadText(ini, MqttSection, "Host", s.Host);
    if (s.Host.isEmpty())
        s.Host = TMqttSettings().Host;
    s.Port = ReadPort(ini, MqttSection, s.Port);
    // Port 8883 is MQTT over TLS: on unless TLS=0 is written.
    s.Tls = ini.ReadBool(MqttSection, "TLS", s.Port == 8883);
    s.CaFile = ReadText(ini, MqttSection, "CAFile", QString());
    s.User = ReadText(ini, MqttSection, "User", QString());
    s.PasswordFile = ReadText(ini, MqttSection, "PasswordFile", QString());
    s.TopicPrefix = ini.ReadString(MqttSection, "TopicPrefix", s.TopicPrefix).trimmed();
    s.Discovery = ini.ReadBool(MqttSection, "Discovery", true);
    s.DiscoveryPrefix = ini.ReadString(MqttSection, "DiscoveryPrefix", s.DiscoveryPrefix).trimmed();
    s.Id = ReduceToIdCharacters(ini.ReadString(MqttSection, "Id", QByteArray()));
    return s;
}

TMetricsSettings LoadMetricsSettings(const TIniFile& ini)
{
    TMetricsSettings s;
    s.Enabled = ini.ReadBool(MetricsSection, "Enabled", false);
    s.Address = ReadText(ini, MetricsSection, "Address", s.Address);
    if (s.Address.isEmpty())
        s.Address = TMetricsSettings().Address;
    s.Port = ReadPort(ini, MetricsSection, s.Port);
    return s;
}

void StoreMqttSettings(TIniFile& ini, const TMqttSettings& s)
{
    ini.WriteBool(MqttSection, "Enabled", s.Enabled);
    ini.WriteString(MqttSection, "Host", s.Host.toUtf8());
    ini.WriteInteger(MqttSection, "Port", s.Port);
    ini.WriteBool(MqttSection, "TLS", s.Tls);
    ini.WriteString(MqttSection, "CAFile", s.CaFile.toUtf8());
    ini.WriteString(MqttSection, "User", s.User.toUtf8());
    ini.WriteString(MqttSection, "PasswordFile", s.PasswordFile.toUtf8());
    ini.WriteString(MqttSection, "TopicPrefix", s.TopicPrefix);
    ini.WriteBool(MqttSection, "Discovery", s.Discovery);
    ini.WriteString(MqttSection, "DiscoveryPrefix", s.DiscoveryPrefix);
    ini.WriteString(MqttSection, "Id", s.Id);
}

void StoreMetricsSettings(TIniFile& ini, const TMetricsSettings& s)
{
    ini.WriteBool(MetricsSection, "Enabled", s.Enabled);
    ini.WriteString(MetricsSection, "Address", s.Address.toUtf8());
    ini.WriteInteger(MetricsSection, "Port", s.Port);
}

void StoreMqttId(TIniFile& ini, const QByteArray& id)
{
    ini.WriteString(MqttSection, "Id", id);
}

QByteArray ReduceToIdCharacters(const QByteArray& text)
{
    QByteArray kept;
    for (const char c : text)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            kept += c;
    return kept;
}

QByteArray MakeLoggerId(const QString& hostName, const QString& portName)
{
    const QByteArray host = ReduceToIdCharacters(hostName.toUtf8());
    const QByteArray port = ReduceToIdCharacters(portName.toUtf8());
    QByteArray id = host;
    if (!host.isEmpty() && !port.isEmpty())
        id += '-';
    id += port;
    return id.isEmpty() ? QByteArray("vornmeter") : id;
}

QString TopicPrefixProblem(const QByteArray& prefix)
{
    if (prefix.isEmpty())
        return QStringLiteral("トピックの接頭辞が空です");
    if (prefix.contains('+') || prefix.contains('#') || prefix.contains('\0'))
        return QStringLiteral("トピックの接頭辞に + # は使えません: %1").arg(QString::fromUtf8(prefix));
    if (prefix.startsWith('/') || prefix.endsWith('/') || prefix.contains("//"))
        return QStringLiteral("トピックの接頭辞に空の階層があります: %1").arg(QString::fromUtf8(prefix));
    return {};
}

TPasswordRead ReadPasswordFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    const auto fail = [&](const QString& why) {
        return TPasswordRead{{}, QStringLiteral("パスワードファイル %1: %2").arg(path, why)};
    };
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("通常のファイルではありません"));
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        return fail(QStringLiteral("グループや他のユーザーが読めるため使いません (chmod 600 %1)").arg(path));
    }
    if (info.st_size > MaxPasswordFileSize) {
        ::close(fd);
        return fail(QStringLiteral("大きすぎます (4 KiB まで)"));
    }
    QByteArray content(MaxPasswordFileSize + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    while (filled < content.size()) {
        const ssize_t got = ::read(fd, content.data() + filled, size_t(content.size() - filled));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return fail(QString::fromLocal8Bit(std::strerror(error)));
        }
        if (got == 0)
            break;
        filled += got;
    }
    ::close(fd);
    content.truncate(filled);
    const qsizetype lineEnd = content.indexOf('\n');
    QByteArray password = lineEnd < 0 ? content : content.left(lineEnd);
    if (password.endsWith('\r'))
        password.chop(1);
    if (password.isEmpty())
        return fail(QStringLiteral("パスワードがありません"));
    return TPasswordRead{password, {}};
}
