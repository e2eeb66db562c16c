#pragma once
// What the program publishes, and where: the sections [MQTT], [Metrics] and [Web] of the settings
// file, beside the section "Vorn meter". Everything is off unless Enabled=1 is written.
//
// The keys and their defaults: Settings::Mqtt and Settings::Metrics (data/SettingsKeys.h).

#include "data/SettingsKeys.h"

#include <QByteArray>
#include <QString>

class TIniFile;

struct TMqttSettings {
    bool Enabled = false;
    QString Host = QString::fromUtf8(Settings::Mqtt::Host.StringDefault);
    int Port = Settings::Mqtt::Port.IntegerDefault;
    bool Tls = false;     // TLS= as written; when missing, on for port 8883 only
    QString CaFile;       // the certificate authorities that sign the broker's certificate
    QString User;         // empty: no login
    QString PasswordFile; // a file holding the password alone; never the password itself
    QByteArray TopicPrefix = Settings::Mqtt::TopicPrefix.StringDefault;
    bool Discovery = Settings::Mqtt::Discovery.BoolDefault();
    QByteArray DiscoveryPrefix = Settings::Mqtt::DiscoveryPrefix.StringDefault;
    QByteArray Id; // this logger's stable identifier; empty until made
    // Why a value the settings file holds cannot be used (LoadMqttSettings; empty: none): MQTT
    // then stays off, and this is the reason shown.
    QString Problem;

    bool operator==(const TMqttSettings&) const = default;
};

// The one HTTP listener: Prometheus' /metrics ([Metrics]) and the page ([Web] Enabled), both on
// [Metrics]' Address and Port; it listens when either is on.
struct TMetricsSettings {
    bool Enabled = false;     // /metrics is served
    bool PageEnabled = false; // [Web] Enabled: the page and its data are served
    QString Address = QString::fromUtf8(Settings::Metrics::Address.StringDefault);
    int Port = Settings::Metrics::Port.IntegerDefault;
    // Why a value the settings file holds cannot be used (LoadMetricsSettings; empty: none): the
    // listener then stays off, /metrics and the page alike, and this is the reason shown.
    QString Problem;

    bool operator==(const TMetricsSettings&) const = default;
};

// Read the sections. Never fail: a missing key, or one with an empty value, reads as the default
// above; a value that is not in its form is not guessed at (SettingsCheck.h): it reads as the
// default too, and Problem says which key held what and why it cannot be used
// (SettingsCheck::RefusedValueLine). Problem names the first such value, and only what counts:
// a wrong Enabled always (is it meant to be on?), a wrong value of the other keys while the
// section is on ([MQTT] Enabled=1; [Metrics] or [Web] Enabled=1 for [Metrics]' keys). The
// switches (Enabled, TLS, Discovery) take 0 or 1, the ports 1 to 65535.
TMqttSettings LoadMqttSettings(const TIniFile& iniFile);
TMetricsSettings LoadMetricsSettings(const TIniFile& iniFile);

// Write every key of the section (the dialog's OK). Throw EIniFileError when the file cannot be
// written.
void StoreMqttSettings(TIniFile& iniFile, const TMqttSettings& settings);
void StoreMetricsSettings(TIniFile& iniFile, const TMetricsSettings& settings);

// A port as typed into a field: the number, or 0 when the text is no port (PortFieldProblem says
// why).
int PortFromField(const QString& text);
// Why the text of a port field cannot be stored (empty when it can): empty, or not a port number
// 1 to 65535 ("abc", "0", "70000"); label names the field ("MQTT のポート").
QString PortFieldProblem(const QString& label, const QString& text);

// Writes Id only (made once, at the first start with MQTT on). Throws EIniFileError.
void StoreMqttId(TIniFile& iniFile, const QByteArray& id);

// The longest logger Id, and the characters it may hold: [a-zA-Z0-9_-]. The Id goes into every
// topic (<prefix>/<Id>/...), into Home Assistant's unique ids (vornmeter_<Id>_ch1) and into the
// client id "vornmeter-<Id>".
inline constexpr int MaxLoggerIdLength = 64;

// A topic is at most 65535 bytes. After a prefix this program adds at most 103 bytes (the
// longest: "/binary_sensor/vornmeter_<Id>_output/config" under the discovery prefix, with an Id of
// MaxLoggerIdLength characters); MaxTopicTailBytes keeps room for that, and a prefix may take the
// rest.
inline constexpr qsizetype MaxTopicBytes = 65535;
inline constexpr qsizetype MaxTopicTailBytes = 128;
inline constexpr qsizetype MaxTopicPrefixBytes = MaxTopicBytes - MaxTopicTailBytes;

// The identifier made for a logger that has none (it is made once and then stored, so it never
// changes afterwards): the host name reduced to [a-zA-Z0-9_-] and cut to 55 characters, "-", and
// the first 8 hex digits of the SHA-256 of the settings file's canonical absolute path
// ("lab pc.local" gives "labpclocal-3f2a9c1b"); "vornmeter-<hash>" when nothing is left of the
// host name. Two settings files on one machine thus give two Ids, whatever port they name. A
// file that does not exist yet is named by its folder's canonical path and its name. The result
// always passes LoggerIdProblem.
QByteArray MakeLoggerId(const QString& hostName, const QString& settingsFilePath);

// Only [a-zA-Z0-9_-] is kept of text.
QByteArray ReduceToIdCharacters(const QByteArray& text);

// Why a topic prefix cannot be used (empty when it can), naming the offending byte or character
// by its position (counted from 1) and as U+XXXX; label names the setting in the text ("トピックの
// 接頭辞", or "自動登録の接頭辞" for the discovery prefix). Refused, in the order checked:
// - empty, or longer than MaxTopicPrefixBytes bytes;
// - not UTF-8 (a settings file saved as Shift-JIS or Latin-1; overlong forms, encoded surrogates
//   and code points above U+10FFFF are not UTF-8 either);
// - U+0000, a control character (U+0001..U+001F, U+007F..U+009F) or a non-character
//   (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF): the broker drops such a topic or the connection;
// - a wildcard "+" or "#";
// - a leading "$" (the broker keeps those topics for itself, like $SYS);
// - an empty level ("a//b", a leading or trailing "/").
QString TopicPrefixProblem(const QByteArray& prefix, const QString& label = QStringLiteral("トピックの接頭辞"));

// Why a user name cannot be used for the MQTT login (empty when it can; an empty name means no
// login and is no problem): a character that UTF-8 cannot carry (a lone surrogate), U+FFFD (what
// is left of bytes that were not UTF-8 when the settings file was read), U+0000, a control
// character or a non-character as above, or more than 65535 bytes as UTF-8. The library refuses
// such a name, and the broker would be reached with no login at all.
QString MqttUserProblem(const QString& user);

// Why a logger Id cannot be used (empty when it can): empty, longer than MaxLoggerIdLength
// characters, or holding a byte outside [a-zA-Z0-9_-] (named with its position).
QString LoggerIdProblem(const QByteArray& id);

// Why the broker could not take these settings (empty when it can): Problem (a value of the
// settings file refused as it was read), else named by the field: the two prefixes (the
// discovery prefix only with Discovery), the user name and the Id. Checked before connecting, by
// the dialog's OK and by the publishers.
QString MqttSettingsProblem(const TMqttSettings& settings);

// The password in a password file: the file's first line without its line end. A file that group
// or others may read (or write) is refused, and so is a file that is not a regular file, is
// larger than 4 KiB or cannot be read; Error then says why and names the file, and Password is
// empty. The password never appears in Error.
struct TPasswordRead {
    QByteArray Password;
    QString Error;
};
TPasswordRead ReadPasswordFile(const QString& path);
