#include "AutostartEntry.h"

#include <QDir>
#include <algorithm>

namespace PortsTool {

namespace {

// Whether the text can stand in a desktop entry line at all.
bool HasLineBreakOrControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c != QLatin1Char('\t') && (c.unicode() < 0x20 || c.unicode() == 0x7F); });
}

} // namespace

std::optional<QString> DesktopExecArgument(const QString& argument)
{
    if (HasLineBreakOrControl(argument))
        return std::nullopt;
    static const QString reserved = QStringLiteral(" \t\"'\\><~|&;$*?#()`");
    const bool quote = argument.isEmpty()
                       || std::any_of(argument.begin(), argument.end(), [](QChar c) { return reserved.contains(c); });
    QString text;
    if (quote)
        text += QLatin1Char('"');
    for (const QChar c : argument) {
        if (quote
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            text += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            text += QLatin1Char('%');
        text += c;
    }
    if (quote)
        text += QLatin1Char('"');
    // Exec is a string value: its own escapes are undone before the quoting above is read.
    text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    text.replace(QLatin1Char('\t'), QStringLiteral("\\t"));
    return text;
}

std::optional<QByteArray> AutostartEntry(const QString& program)
{
    const std::optional<QString> exec = DesktopExecArgument(program);
    if (!exec)
        return std::nullopt;
    return QByteArrayLiteral(
               "# Written by vornmeter-ports --autostart on; vornmeter-ports --autostart off removes it.\n"
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vornmeter\n"
               "Comment=Starts the Vorn thermometer logger at log-in\n"
               "Exec=")
           + exec->toUtf8()
           + QByteArrayLiteral("\n"
                               "Icon=vornmeter\n"
                               "Terminal=false\n"
                               "X-GNOME-Autostart-enabled=true\n");
}

QString AutostartFile(const QString& configHome)
{
    return QDir(configHome).filePath(QStringLiteral("autostart/vornmeter.desktop"));
}

} // namespace PortsTool
