#pragma once
// The Vorn instrument's command set: the bytes the program sends and the rules by which it reads
// the replies. Commands are short ASCII texts ended by one CR; replies are lines ended by LF.
// Everything here is pure: no port, no window, no locale.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace VornCommand {
// Each command goes to the port in one write, exactly as it stands here. No LF is ever sent.
inline const QByteArray LoneCR = QByteArrayLiteral("\r");          // first byte of going online
inline const QByteArray Version = QByteArrayLiteral("VERS\r");     // asks for the version line
inline const QByteArray Digital = QByteArrayLiteral("DIGI\r");     // output mode on
inline const QByteArray Analog = QByteArrayLiteral("ANAL\r");      // output mode off
inline const QByteArray SwitchOn = QByteArrayLiteral("SWON\r");    // output terminal on
inline const QByteArray SwitchOff = QByteArrayLiteral("SWOF\r");   // output terminal off
inline const QByteArray Status = QByteArrayLiteral("STAT\r");      // asks for the status line
inline const QByteArray Temperature = QByteArrayLiteral("TEMP\r"); // asks for the temperature line

// Waits after the commands, in milliseconds.
inline constexpr int WaitAfterLoneCR = 100;
inline constexpr int WaitAfterVersion = 100;
inline constexpr int WaitAfterOutputCommand = 50; // DIGI, ANAL, SWON, SWOF, and after automatic switching
} // namespace VornCommand

// The model number of a version line: the code of its ninth character minus the code of "0"
// (the character 1 gives model 1, 2 gives model 2; any other character gives another number).
// A line shorter than nine characters has no model digit: the model adopted so far is kept.
int ModelFromVersionLine(const QByteArray& versionLine, int currentModel);

// The output terminal counts as on when the status line holds the two capital letters "ON" next
// to each other anywhere (case-sensitive byte search); otherwise, an empty line included, off.
bool StatusLineIsOn(const QByteArray& statusLine);

// Channel n's value (n = 1..4) in a temperature line: the text between the (n-1)-th and the n-th
// comma, the end of the line counting as a last comma. Taken exactly as received (blanks and
// all); a field the line does not have is empty, and an empty line gives empty fields.
QByteArray ChannelField(const QByteArray& reply, int channel);

// The text after the last comma of a line, or the whole line when it has no comma.
QByteArray TextAfterLastComma(const QByteArray& reply);

// A number in an instrument reply, read with "." as the decimal separator whatever the user's
// locale (it is protocol, not user input): optional spaces, an optional sign, digits with an
// optional "." and fraction digits, an optional exponent (E or e, optional sign, digits),
// optional spaces, and nothing else. Only the space character counts as a space here: a tab or
// any other byte makes the text no number. Anything else (an empty text included) gives no
// value. Every text of this grammar is a number: one too large for a double gives an infinity of
// its sign ("1e999" is +infinity), one too small gives zero.
// The one grammar for the instrument's numbers: the automatic switching reads the temperature by
// it, and the chart reads the logged replies by it.
std::optional<double> ParseReplyNumber(QByteArrayView text);
