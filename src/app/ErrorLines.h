#pragma once
// Errors without a window: where the window would show an error box, a logger running without
// one (--headless) writes the same text as one line on standard error, behind the local time, and
// goes on as after a closed box. A service manager's journal keeps the lines.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "2026-05-01 13:05:09 " + message + "\n": the message's own line breaks become blanks, so that
// one error is always one line.
QByteArray ErrorLine(const QDateTime& localTime, const QString& message);

// From now on ShowError (widgets/ErrorBox.h) writes ErrorLine(now, message) to standard error in
// one write instead of opening a box.
void ShowErrorsOnStandardError();
