#include "publish/PublishSettings.h"

#include "data/IniFile.h"
#include "data/SettingsKeys.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace Mqtt = Settings::Mqtt;
namespace Metrics = Settings::Metrics;
constexpr qint64 MaxPasswordFileSize = 4096;

QString ReadText(const TIniFile& ini, const char* section, const TSettingKey& key)
{
    const QString text = QString::fromUtf8(ini.ReadString(section, key.Name, key.StringDefault)).trimmed();
    return text.isEmpty() ? QString::fromUtf8(key.StringDefault) : text;
}

QByteArray ReadName(const TIniFile& ini, const char* section, const TSettingKey& key)
{
    return ini.ReadString(section, key.Name, key.StringDefault).trimmed();
}

int ReadPort(const TIniFile& ini, const char* section, const TSettingKey& key)
{
    const int port = ini.ReadInteger(section, key.Name, key.IntegerDefault);
    return port >= 1 && port <= 65535 ? port : key.IntegerDefault;
}

} // namespace

TMqttSettings LoadMqttSettings(const TIniFile& ini)
{
    TMqttSettings s;
    s.Enabled = ini.ReadBool(Mqtt::Section, Mqtt::Enabled.Name, Mqtt::Enabled.BoolDefault());
    s.Host = ReadText(ini, Mqtt::Section, Mqtt::Host);
    s.Port = ReadPort(ini, Mqtt::Section, Mqtt::Port);
    // Port 8883 is MQTT over TLS: on unless TLS=0 is written.
    s.Tls = ini.ReadBool(Mqtt::Section, Mqtt::TLS.Name, s.Port == 8883);
    s.CaFile = ReadText(ini, Mqtt::Section, Mqtt::CAFile);
    s.User = ReadText(ini, Mqtt::Section, Mqtt::User);
    s.PasswordFile = ReadText(ini, Mqtt::Section, Mqtt::PasswordFile);
    s.TopicPrefix = ReadName(ini, Mqtt::Section, Mqtt::TopicPrefix);
    s.Discovery = ini.ReadBool(Mqtt::Section, Mqtt::Discovery.Name, Mqtt::Discovery.BoolDefault());
    s.DiscoveryPrefix = ReadName(ini, Mqtt::Section, Mqtt::DiscoveryPrefix);
    s.Id = ReduceToIdCharacters(ReadName(ini, Mqtt::Section, Mqtt::Id));
    return s;
}

TMetricsSettings LoadMetricsSettings(const TIniFile& ini)
{
    TMetricsSettings s;
    s.Enabled = ini.ReadBool(Metrics::Section, Metrics::Enabled.Name, Metrics::Enabled.BoolDefault());
    s.Address = ReadText(ini, Metrics::Section, Metrics::Address);
    s.Port = ReadPort(ini, Metrics::Section, Metrics::Port);
    return s;
}

void StoreMqttSettings(TIniFile& ini, const TMqttSettings& s)
{
    ini.WriteBool(Mqtt::Section, Mqtt::Enabled.Name, s.Enabled);
    ini.WriteString(Mqtt::Section, Mqtt::Host.Name, s.Host.toUtf8());
    ini.WriteInteger(Mqtt::Section, Mqtt::Port.Name, s.Port);
    ini.WriteBool(Mqtt::Section, Mqtt::TLS.Name, s.Tls);
    ini.WriteString(Mqtt::Section, Mqtt::CAFile.Name, s.CaFile.toUtf8());
    ini.WriteString(Mqtt::Section, Mqtt::User.Name, s.User.toUtf8());
    ini.WriteString(Mqtt::Section, Mqtt::PasswordFile.Name, s.PasswordFile.toUtf8());
    ini.WriteString(Mqtt::Section, Mqtt::TopicPrefix.Name, s.TopicPrefix);
    ini.WriteBool(Mqtt::Section, Mqtt::Discovery.Name, s.Discovery);
    ini.WriteString(Mqtt::Section, Mqtt::DiscoveryPrefix.Name, s.DiscoveryPrefix);
    ini.WriteString(Mqtt::Section, Mqtt::Id.Name, s.Id);
}

void StoreMetricsSettings(TIniFile& ini, const TMetricsSettings& s)
{
    ini.WriteBool(Metrics::Section, Metrics::Enabled.Name, s.Enabled);
    ini.WriteString(Metrics::Section, Metrics::Address.Name, s.Address.toUtf8());
    ini.WriteInteger(Metrics::Section, Metrics::Port.Name, s.Port);
}

void StoreMqttId(TIniFile& ini, const QByteArray& id)
{
    ini.WriteString(Mqtt::Section, Mqtt::Id.Name, id);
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

QString MqttSettingsProblem(const TMqttSettings& s)
{
    const auto named = [](const QString& what, const QString& problem) {
        return problem.isEmpty() ? problem : what + QStringLiteral(": ") + problem;
    };
    if (QString p = named(QStringLiteral("トピックの接頭辞"), TopicPrefixProblem(s.TopicPrefix)); !p.isEmpty())
        return p;
    if (s.Discovery)
        if (QString p = named(QStringLiteral("自動登録の接頭辞"), TopicPrefixProblem(s.DiscoveryPrefix)); !p.isEmpty())
            return p;
    if (QString p = named(QStringLiteral("ユーザー"), MqttUserProblem(s.User)); !p.isEmpty())
        return p;
    return named(QStringLiteral("ID"), LoggerIdProblem(s.Id));
}

// TEMPORARY until the rules land
QString MqttUserProblem(const QString& user)
{
    for (QChar c : user)
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("制御文字があります");
    return {};
}

QString LoggerIdProblem(const QByteArray& id)
{
    if (id.isEmpty() || id.size() > 64 || ReduceToIdCharacters(id) != id)
        return QStringLiteral("英数字と _ - の 1 から 64 文字にしてください");
    return {};
}
