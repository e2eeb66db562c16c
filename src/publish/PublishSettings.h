#pragma once
// What the program publishes, and where: the sections [MQTT] and [Metrics] of the settings file,
// beside the section "Vorn meter". Everything is off unless Enabled=1 is written.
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

    bool operator==(const TMqttSettings&) const = default;
};

struct TMetricsSettings {
    bool Enabled = false;
    QString Address = QString::fromUtf8(Settings::Metrics::Address.StringDefault);
    int Port = Settings::Metrics::Port.IntegerDefault;

    bool operator==(const TMetricsSettings&) const = default;
};

// Read the two sections; a missing or malformed value reads as the default above. Never fail.
TMqttSettings LoadMqttSettings(const TIniFile& iniFile);
TMetricsSettings LoadMetricsSettings(const TIniFile& iniFile);

// Write every key of the section (the dialog's OK). Throw EIniFileError when the file cannot be
// written.
void StoreMqttSettings(TIniFile& iniFile, const TMqttSettings& settings);
void StoreMetricsSettings(TIniFile& iniFile, const TMetricsSettings& settings);

// Writes Id only (made once, at the first start with MQTT on). Throws EIniFileError.
void StoreMqttId(TIniFile& iniFile, const QByteArray& id);

// The identifier made for a logger that has none: the host name and the port name joined by "-",
// every character outside [a-zA-Z0-9_-] dropped ("lab pc.local", "COM1" gives "labpclocal-COM1");
// "vornmeter" when nothing is left.
QByteArray MakeLoggerId(const QString& hostName, const QString& settingsFilePath);

// Only [a-zA-Z0-9_-] is kept of text.
QByteArray ReduceToIdCharacters(const QByteArray& text);

// Why a topic prefix cannot be used (empty when it can): empty, or holding "+", "#" or NUL, or an
// empty level ("a//b", a leading or trailing "/").
QString TopicPrefixProblem(const QByteArray& prefix);
QString MqttUserProblem(const QString& user);
QString LoggerIdProblem(const QByteArray& id);

// Why the broker could not take these settings (empty when it can), named by the field: the two
// prefixes (the discovery prefix only with Discovery), the user name and the Id. Checked before
// connecting, by the dialog's OK and by the publishers.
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
