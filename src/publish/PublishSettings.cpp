#include "publish/PublishSettings.h"

#include "data/IniFile.h"
#include "data/IniFormat.h"
#include "data/SettingsCheck.h"
#include "data/SettingsKeys.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace Mqtt = Settings::Mqtt;
namespace Metrics = Settings::Metrics;
namespace Web = Settings::Web;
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

// A value of an added section checked by check (SettingsCheck.h): the value, or nullopt when the
// key is missing or empty (the default) or refused; a refused value's line goes into problem
// unless an earlier one is there.
std::optional<int> ReadChecked(const TIniFile& ini, const char* section, const TSettingKey& key,
                               QString (*check)(QByteArrayView), QString& problem)
{
    const std::optional<QByteArray> text = ini.ReadValue(section, key.Name);
    if (!text || IniFormat::TrimBlanks(*text).isEmpty())
        return std::nullopt;
    if (const QString why = check(*text); !why.isEmpty()) {
        if (problem.isEmpty())
            problem = SettingsCheck::RefusedValueLine(section, key.Name, *text, why);
        return std::nullopt;
    }
    return IniFormat::ParseInteger(*text);
}

bool ReadSwitch(const TIniFile& ini, const char* section, const TSettingKey& key, bool defaultValue, QString& problem)
{
    const std::optional<int> value = ReadChecked(ini, section, key, SettingsCheck::SwitchProblem, problem);
    return value ? *value != 0 : defaultValue;
}

int ReadPort(const TIniFile& ini, const char* section, const TSettingKey& key, QString& problem)
{
    return ReadChecked(ini, section, key, SettingsCheck::PortProblem, problem).value_or(key.IntegerDefault);
}

// The most bytes of any string in an MQTT packet: a topic, a user name.
constexpr qsizetype MaxMqttStringBytes = 65535;

// The characters of UTF-8 text, decoded strictly (RFC 3629: no overlong forms, no encoded
// surrogates, nothing above U+10FFFF); BadOffset is where the first ill-formed sequence starts
// (-1 when there is none), and Chars holds the characters before it.
struct TUtf8Decoded {
    std::vector<char32_t> Chars;
    qsizetype BadOffset = -1;
};

TUtf8Decoded DecodeUtf8(const QByteArray& text)
{
    TUtf8Decoded decoded;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.constData());
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        qsizetype length = 1;
        char32_t value = lead;
        // The second byte's range narrows after E0, ED, F0 and F4; the others take 80..BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            low = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
            high = lead == 0xED ? 0x9F : 0xBF; // ED A0..BF would be a surrogate
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            low = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
            high = lead == 0xF4 ? 0x8F : 0xBF; // F4 90.. would be above U+10FFFF
        } else if (lead >= 0x80) {
            decoded.BadOffset = i; // a continuation byte, C0, C1 or F5..FF
            return decoded;
        }
        if (i + length > size) {
            decoded.BadOffset = i;
            return decoded;
        }
        for (qsizetype k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                decoded.BadOffset = i;
                return decoded;
            }
            value = (value << 6) | (next & 0x3F);
        }
        decoded.Chars.push_back(value);
        i += length;
    }
    return decoded;
}

QString CodePointName(char32_t value)
{
    return QStringLiteral("U+") + QString::number(uint(value), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

QString ByteName(char byte)
{
    return QStringLiteral("0x") + QString::number(uchar(byte), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

// What kind of character an MQTT string must not hold, or empty: U+0000, the control characters
// and the non-characters.
QString ForbiddenCharacterKind(char32_t value)
{
    if (value == 0)
        return QStringLiteral("NUL 文字");
    if (value <= 0x1F || (value >= 0x7F && value <= 0x9F))
        return QStringLiteral("制御文字");
    if ((value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE)
        return QStringLiteral("非文字");
    return {};
}

// "<label>に制御文字 U+0009 があります (3 文字目)", or empty when value may stand in a string.
QString ForbiddenCharacterProblem(const QString& label, char32_t value, qsizetype index)
{
    const QString kind = ForbiddenCharacterKind(value);
    if (kind.isEmpty())
        return {};
    return QStringLiteral("%1に%2 %3 があります (%4 文字目)").arg(label, kind, CodePointName(value)).arg(index + 1);
}

// The canonical absolute path of a settings file; for a file not made yet, its folder's canonical
// path and its name.
QString CanonicalSettingsPath(const QString& path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + QLatin1Char('/') + info.fileName();
}

} // namespace

TMqttSettings LoadMqttSettings(const TIniFile& ini)
{
    TMqttSettings s;
    QString enabledProblem;
    QString problem;
    s.Enabled = ReadSwitch(ini, Mqtt::Section, Mqtt::Enabled, Mqtt::Enabled.BoolDefault(), enabledProblem);
    s.Host = ReadText(ini, Mqtt::Section, Mqtt::Host);
    s.Port = ReadPort(ini, Mqtt::Section, Mqtt::Port, problem);
    // Port 8883 is MQTT over TLS: on unless TLS=0 is written.
    s.Tls = ReadSwitch(ini, Mqtt::Section, Mqtt::TLS, s.Port == 8883, problem);
    s.CaFile = ReadText(ini, Mqtt::Section, Mqtt::CAFile);
    s.User = ReadText(ini, Mqtt::Section, Mqtt::User);
    s.PasswordFile = ReadText(ini, Mqtt::Section, Mqtt::PasswordFile);
    s.TopicPrefix = ReadName(ini, Mqtt::Section, Mqtt::TopicPrefix);
    s.Discovery = ReadSwitch(ini, Mqtt::Section, Mqtt::Discovery, Mqtt::Discovery.BoolDefault(), problem);
    s.DiscoveryPrefix = ReadName(ini, Mqtt::Section, Mqtt::DiscoveryPrefix);
    // As written: an Id with characters a topic cannot take is refused with the reason, not changed.
    s.Id = ReadName(ini, Mqtt::Section, Mqtt::Id);
    s.Problem = !enabledProblem.isEmpty() ? enabledProblem : s.Enabled ? problem : QString();
    return s;
}

TMetricsSettings LoadMetricsSettings(const TIniFile& ini)
{
    TMetricsSettings s;
    QString enabledProblem;
    QString problem;
    s.Enabled = ReadSwitch(ini, Metrics::Section, Metrics::Enabled, Metrics::Enabled.BoolDefault(), enabledProblem);
    s.PageEnabled = ReadSwitch(ini, Web::Section, Web::Enabled, Web::Enabled.BoolDefault(), enabledProblem);
    s.Address = ReadText(ini, Metrics::Section, Metrics::Address);
    s.Port = ReadPort(ini, Metrics::Section, Metrics::Port, problem);
    s.Problem = !enabledProblem.isEmpty() ? enabledProblem : s.Enabled || s.PageEnabled ? problem : QString();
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
    ini.WriteBool(Web::Section, Web::Enabled.Name, s.PageEnabled);
}

int PortFromField(const QString& text)
{
    const QByteArray bytes = text.trimmed().toUtf8();
    if (bytes.isEmpty() || !SettingsCheck::PortProblem(bytes).isEmpty())
        return 0;
    return IniFormat::ParseInteger(bytes).value_or(0);
}

QString PortFieldProblem(const QString& label, const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("%1が空です").arg(label);
    if (PortFromField(trimmed) == 0)
        return QStringLiteral("%1「%2」は %3")
            .arg(label, SettingsCheck::Shown(trimmed.toUtf8()), SettingsCheck::PortProblem(trimmed.toUtf8()));
    return {};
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

QByteArray MakeLoggerId(const QString& hostName, const QString& settingsFilePath)
{
    constexpr qsizetype HashDigits = 8;
    const QByteArray hash =
        QCryptographicHash::hash(CanonicalSettingsPath(settingsFilePath).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(HashDigits);
    QByteArray host = ReduceToIdCharacters(hostName.toUtf8()).left(MaxLoggerIdLength - 1 - HashDigits);
    if (host.isEmpty())
        host = "vornmeter";
    return host + '-' + hash;
}

QString TopicPrefixProblem(const QByteArray& prefix, const QString& label)
{
    if (prefix.isEmpty())
        return QStringLiteral("%1が空です").arg(label);
    if (prefix.size() > MaxTopicPrefixBytes)
        return QStringLiteral("%1が長すぎます (%2 バイト、%3 バイトまで)")
            .arg(label)
            .arg(prefix.size())
            .arg(MaxTopicPrefixBytes);
    const TUtf8Decoded decoded = DecodeUtf8(prefix);
    if (decoded.BadOffset >= 0)
        return QStringLiteral("%1が UTF-8 ではありません (%2 バイト目: %3)。設定ファイルを UTF-8 で保存してください")
            .arg(label)
            .arg(decoded.BadOffset + 1)
            .arg(ByteName(prefix.at(decoded.BadOffset)));
    for (size_t i = 0; i < decoded.Chars.size(); ++i) {
        const char32_t c = decoded.Chars[i];
        if (QString problem = ForbiddenCharacterProblem(label, c, qsizetype(i)); !problem.isEmpty())
            return problem;
        if (c == '+' || c == '#')
            return QStringLiteral("%1に + や # は使えません (%2 文字目): %3")
                .arg(label)
                .arg(i + 1)
                .arg(QString::fromUtf8(prefix));
    }
    if (prefix.startsWith('$'))
        return QStringLiteral("%1を $ で始めることはできません ($ で始まるトピックはブローカーのものです): %2")
            .arg(label, QString::fromUtf8(prefix));
    if (prefix.startsWith('/') || prefix.endsWith('/') || prefix.contains("//"))
        return QStringLiteral("%1に空の階層があります: %2").arg(label, QString::fromUtf8(prefix));
    return {};
}

QString MqttUserProblem(const QString& user)
{
    const QString label = QStringLiteral("ユーザー名");
    qsizetype index = 0; // in characters, not in UTF-16 code units
    for (qsizetype i = 0; i < user.size(); ++i, ++index) {
        char32_t c = user.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < user.size() && user.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(user.at(i), user.at(i + 1));
            ++i;
        } else if (QChar::isSurrogate(c)) {
            return QStringLiteral("%1に UTF-8 にできない文字 %2 があります (%3 文字目)")
                .arg(label, CodePointName(c))
                .arg(index + 1);
        }
        if (c == 0xFFFD)
            return QStringLiteral("%1に UTF-8 として読めなかった文字 (U+FFFD) があります (%2 文字目)。"
                                  "設定ファイルを UTF-8 で保存してください")
                .arg(label)
                .arg(index + 1);
        if (QString problem = ForbiddenCharacterProblem(label, c, index); !problem.isEmpty())
            return problem;
    }
    if (const qsizetype bytes = user.toUtf8().size(); bytes > MaxMqttStringBytes)
        return QStringLiteral("%1が長すぎます (%2 バイト、%3 バイトまで)").arg(label).arg(bytes).arg(MaxMqttStringBytes);
    return {};
}

QString LoggerIdProblem(const QByteArray& id)
{
    if (id.isEmpty())
        return QStringLiteral("ID が空です");
    if (id.size() > MaxLoggerIdLength)
        return QStringLiteral("ID が長すぎます (%1 文字、%2 文字まで)").arg(id.size()).arg(MaxLoggerIdLength);
    const QByteArray kept = ReduceToIdCharacters(id);
    if (kept != id) {
        qsizetype at = 0;
        while (at < kept.size() && kept.at(at) == id.at(at))
            ++at;
        const char c = id.at(at);
        const QString shown = c > 0x20 && c < 0x7F ? QStringLiteral("「%1」").arg(QLatin1Char(c)) : ByteName(c);
        return QStringLiteral("ID に使えない文字があります (%1 バイト目: %2)。使えるのは英数字と _ - です")
            .arg(at + 1)
            .arg(shown);
    }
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
    for (const QString& problem :
         {s.Problem, TopicPrefixProblem(s.TopicPrefix),
          s.Discovery ? TopicPrefixProblem(s.DiscoveryPrefix, QStringLiteral("自動登録の接頭辞")) : QString(),
          MqttUserProblem(s.User), LoggerIdProblem(s.Id)})
        if (!problem.isEmpty())
            return problem;
    return {};
}
