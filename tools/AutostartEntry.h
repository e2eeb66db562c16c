#pragma once
// vornmeter-ports, the desktop and autostart entry: quoting a program path for a desktop entry's
// Exec key, the entry that starts the program at log-in, and where that entry lives.

#include <QByteArray>
#include <QString>
#include <optional>

namespace PortsTool {

// One argument of a desktop entry's Exec key, written by freedesktop.org's desktop entry quoting
// rules: an argument holding a reserved character (blank, tab, quote, backslash, $, `, ;, &, |,
// <, >, ~, *, ?, #, parentheses) is enclosed in double quotes with ", `, $ and \ escaped by a
// backslash; "%" becomes "%%" (it would start a field code); then, since Exec is a string value,
// every backslash is doubled once more. Nothing when the argument holds a line break or another
// control character other than tab, which no desktop entry line can carry.
std::optional<QString> DesktopExecArgument(const QString& argument);

// The autostart entry that starts program (an absolute path) at log-in: Type=Application,
// Name=Vornmeter, Exec with the quoted path, X-GNOME-Autostart-enabled=true, a Comment. Lines end
// with LF. Nothing when the path cannot stand in an Exec key (DesktopExecArgument).
std::optional<QByteArray> AutostartEntry(const QString& program);

// Where the log-in autostart entry lives: <configHome>/autostart/vornmeter.desktop.
QString AutostartFile(const QString& configHome);

} // namespace PortsTool
