#include "data/DayText.h"

#include <QRegularExpression>

std::optional<QDate> ParseDay(const QString& text)
{
    static const QRegularExpression layout(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    if (!layout.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    return day;
}
