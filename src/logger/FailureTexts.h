#pragma once
// The texts of failures that can come back at every measurement (the log that cannot be written,
// the export files), where they are told: the tray icon's tip, and standard error without a
// window.

#include <QString>

// "ログ <path> に書き込めません (<reason>)。書き込めるようになるまで、ログの行は失われます": lines
// have started being lost. reason is the file error's text (data/FileErrors.h).
QString LogLostText(const QString& logFile, const QString& reason);
// "ログ <path> に再び書き込めるようになりました".
QString LogBackText(const QString& logFile);
// "出力ファイルに再び書き込めるようになりました": the export error that was told is over.
QString ExportBackText();

// tip (the tray icon's tip as the link's state makes it) with the line "ログに書き込めません" added
// at its end while the log cannot be written; tip itself otherwise.
QString TrayTipWithLogState(const QString& tip, bool logFailing);
