#pragma once
// The channels' names: a name per channel (温室, 外気, ...) kept in the section [Channels] of the
// settings file (keys Settings::Channels::Names, data/SettingsKeys.h). Wherever the program names
// a channel (the chart's legend, Home Assistant's sensors, the Prometheus series) it uses the
// channel's label: its name, or "CHn" without one, so that a user who sets no names sees
// everything as before.

#include <QString>
#include <QStringList>
#include <array>

class TIniFile;

inline constexpr int NamedChannels = 4;

// The longest name, in characters (code points).
inline constexpr int MaxChannelNameLength = 32;

struct TChannelNames {
    std::array<QString, NamedChannels> Names; // empty: no name
    // channel 1..4: its name, or "CH<n>" without one (any other n: "CH<n>" too)
    QString Label(int channel) const;
    bool operator==(const TChannelNames&) const = default;
};

// Reads the four names, trimmed. Never fails: a missing file, section or key is no name, and so
// is a bad value (not UTF-8, or one ChannelNameProblem refuses); Problems then holds a line for
// each bad value, in channel order, naming the key, the value and the reason
// (SettingsCheck::RefusedValueLine).
struct TChannelNamesRead {
    TChannelNames Names;
    QStringList Problems;
};
TChannelNamesRead ReadChannelNames(const TIniFile& iniFile);

// ReadChannelNames' names alone.
TChannelNames LoadChannelNames(const TIniFile& iniFile);

// Writes the four names, trimmed, as UTF-8 (the settings file keeps its own encoding: a UTF-16
// file stays UTF-16). Throws EIniFileError when the file cannot be written; the caller checks the
// names with ChannelNameProblem first.
void StoreChannelNames(TIniFile& iniFile, const TChannelNames& names);

// Why a name cannot be used, as a Japanese sentence naming the offending character by its
// position (counted from 1) and as U+XXXX; empty when it can. The name is taken trimmed (an
// empty one is no name, and no problem). Refused: a control character (U+0000..U+001F,
// U+007F..U+009F), a character UTF-8 cannot carry (a lone surrogate), and more than
// MaxChannelNameLength characters.
QString ChannelNameProblem(const QString& name);
