#pragma once
// Decisions of the "Export Text Data" command, as pure functions.

#include <QByteArray>
#include <QString>
#include <array>

// Which channel boxes of the export dialog the user may use, channel n at index n - 1. The output
// terminal's channel (CH4 on model 1 and every unknown model, CH3 on model 2) gives no
// temperature while the output mode is on, and model 2 never exports channel 4. deviceType is the
// adopted model number; outputMode whether the output mode box is ticked.
std::array<bool, 4> UsableExportChannels(int deviceType, bool outputMode) noexcept;

// The bytes one of the dialog's text fields stands for when it closes with OK, to be compared
// byte for byte with stored:
// - filled is the field's text right after it was filled from stored, current its text now;
// - a field showing what it was filled with stands for stored itself, so that a text the field
//   cannot show exactly (bytes that are no valid UTF-8, for example from a settings file written
//   on Windows) is not rewritten with replacement characters unless the user edits it;
// - any other text stands for itself, as typed, in UTF-8 (letter case and blanks count).
QByteArray EditedText(const QByteArray& stored, const QString& filled, const QString& current);
