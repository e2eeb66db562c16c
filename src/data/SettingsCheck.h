#pragma once
// What the program says about a value of the settings file that it does not use as written.
//
// Two rules, by section:
// - the section "Vorn meter" keeps its old rule: a value not in its form reads as the key's
//   default, and a value out of its range is held in it; the program goes on with that value and
//   says so in one line naming the key, the value found and the value used (UnusedValueLine);
// - the sections this program added ([MQTT], [Metrics], [Web], [Channels]) take a value as
//   written or not at all: a wrong value is refused with its reason (RefusedValueLine), and what
//   it belongs to stays off until it is put right, as the Publishing dialog refuses it.
//
// Pure functions on the values as a read gives them (TIniFile::ReadValue: blanks and quotes
// around them removed); the texts are Japanese, like the window's.

#include "data/SettingsKeys.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace SettingsCheck {

// The line for a key of section "Vorn meter" whose value is not used as the file has it, or empty
// when there is nothing to say: found is nullopt (a missing key reads as its default, as ever), or
// the value is used as written. used is the value the program goes on with, in written form: the
// key's default for a value that is not in its form, the end of the range for a number beyond
// it, "-1" (no choice) for a threshold action other than 0 or 1, COM1 for a port name that is
// none. Integer keys: a value that reads as a number equal to used is used as written ("0x0A"
// for 10 too). Boolean keys: any integer is a value (0 false, any other true), so only a value
// that is no integer gives a line. String keys: found differs from used.
// "設定ファイルの [Vorn meter] Interval=abc は整数ではありません。10 を使います"
QString UnusedValueLine(const TSettingKey& key, const std::optional<QByteArray>& found, const QByteArray& used);

// Why text is not a switch of an added section (empty when it is): "0" (off) or "1" (on), as
// the program writes them; an empty value is no problem (the key's default). "true", "yes" or "2"
// are refused rather than guessed at.
QString SwitchProblem(QByteArrayView text);

// Why text is not a TCP port number, 1 to 65535 (empty when it is). An empty value is no
// problem here (the key's default); the dialog refuses an empty field itself.
QString PortProblem(QByteArrayView text);

// "設定ファイルの [MQTT] Port=70000 を使えません: 1 から 65535 のポート番号ではありません"
QString RefusedValueLine(QByteArrayView section, QByteArrayView key, QByteArrayView found, const QString& problem);

// A value as a line shows it: its text, at most MaxShownLength characters (then "…").
inline constexpr int MaxShownLength = 40;
QString Shown(QByteArrayView value);

} // namespace SettingsCheck
