#include "dialogs/ExportRules.h"

std::array<bool, 4> UsableExportChannels(int deviceType, bool outputMode) noexcept
{
    if (deviceType == 2)
        return {true, true, !outputMode, false};
    return {true, true, true, !outputMode};
}

QByteArray EditedText(const QByteArray& stored, const QString& filled, const QString& current)
{
    if (current == filled)
        return stored;
    return current.toUtf8();
}
