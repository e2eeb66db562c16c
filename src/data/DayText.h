#pragma once
// A day as the command line writes it: "YYYY-MM-DD", the one form of --from and --to. Here
// rather than in the command line, so that any other reader of such days uses the same rule.

#include <QDate>
#include <QString>
#include <optional>

// The day written exactly YYYY-MM-DD (four, two and two digits, nothing around them) that exists
// in the calendar; nothing otherwise.
std::optional<QDate> ParseDay(const QString& text);
