#include "data/SettingsCheck.h"

#include "data/IniFormat.h"

#include <algorithm>
#include <cstring>

namespace SettingsCheck {

namespace {

// Why a value that should be an integer reads as none: empty, a number beyond 32 bits, or no number.
QString NotIntegerReason(QByteArrayView text)
{
    QByteArrayView digits = IniFormat::TrimBlanks(text);
    if (digits.isEmpty())
        return QStringLiteral("値が空です");
    if (digits.front() == '-' || digits.front() == '+')
        digits = digits.sliced(1);
    const bool decimal =
        !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    return decimal ? QStringLiteral("範囲外です") : QStringLiteral("整数ではありません");
}

} // namespace

QString Shown(QByteArrayView value)
{
    const QString text = QString::fromUtf8(value);
    if (text.size() <= MaxShownLength)
        return text;
    return text.left(MaxShownLength) + QStringLiteral("…");
}

QString UnusedValueLine(const TSettingKey& key, const std::optional<QByteArray>& found, const QByteArray& used)
{
    if (!found)
        return {};
    QString reason;
    switch (key.Type) {
    case TSettingType::Integer:
        if (const std::optional<int> number = IniFormat::ParseInteger(*found); !number)
            reason = NotIntegerReason(*found);
        else if (QByteArray::number(*number) != used)
            reason = QStringLiteral("範囲外です");
        break;
    case TSettingType::Boolean:
        if (!IniFormat::ParseInteger(*found))
            reason = NotIntegerReason(*found);
        break;
    case TSettingType::String:
        if (*found != used)
            reason = std::strcmp(key.Name, Settings::COM.Name) == 0
                         ? QStringLiteral("COM1 から COM9 のポート名ではありません")
                         : QStringLiteral("使えない値です");
        break;
    }
    if (reason.isEmpty())
        return {};
    return QStringLiteral("設定ファイルの [%1] %2=%3: %4。%5 を使います")
        .arg(QString::fromUtf8(Settings::Section), QString::fromUtf8(key.Name), Shown(*found), reason, Shown(used));
}

QString SwitchProblem(QByteArrayView text)
{
    if (IniFormat::TrimBlanks(text).isEmpty())
        return {};
    const std::optional<int> number = IniFormat::ParseInteger(text);
    if (number == 0 || number == 1)
        return {};
    return QStringLiteral("0 (オフ) か 1 (オン) ではありません");
}

QString PortProblem(QByteArrayView text)
{
    if (IniFormat::TrimBlanks(text).isEmpty())
        return {};
    const std::optional<int> number = IniFormat::ParseInteger(text);
    if (number && *number >= 1 && *number <= 65535)
        return {};
    return QStringLiteral("1 から 65535 のポート番号ではありません");
}

QString RefusedValueLine(QByteArrayView section, QByteArrayView key, QByteArrayView found, const QString& problem)
{
    return QStringLiteral("設定ファイルの [%1] %2=%3 を使えません: %4")
        .arg(QString::fromUtf8(section), QString::fromUtf8(key), Shown(found), problem);
}

} // namespace SettingsCheck
