#include "logger/FailureTexts.h"

#include <QDir>

QString LogLostText(const QString& logFile, const QString& reason)
{
    return QStringLiteral("ログ %1 に書き込めません (%2)。書き込めるようになるまで、ログの行は失われます")
        .arg(QDir::toNativeSeparators(logFile), reason);
}

QString LogBackText(const QString& logFile)
{
    return QStringLiteral("ログ %1 に再び書き込めるようになりました").arg(QDir::toNativeSeparators(logFile));
}

QString ExportBackText()
{
    return QStringLiteral("出力ファイルに再び書き込めるようになりました");
}

QString TrayTipWithLogState(const QString& tip, bool logFailing)
{
    return logFailing ? tip + QStringLiteral("\nログに書き込めません") : tip;
}
