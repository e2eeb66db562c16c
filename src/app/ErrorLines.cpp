#include "app/ErrorLines.h"

#include "widgets/ErrorBox.h"

#include <QLocale>
#include <unistd.h>

QByteArray ErrorLine(const QDateTime& localTime, const QString& message)
{
    QString text = message;
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QLocale::c().toString(localTime, QStringLiteral("yyyy-MM-dd HH:mm:ss ")).toUtf8() + text.toUtf8() + '\n';
}

void ShowErrorsOnStandardError()
{
    SetErrorPresenter([](const QString& message) {
        const QByteArray line = ErrorLine(QDateTime::currentDateTime(), message);
        // One write per line: lines of one run never interleave in the journal. A failed write
        // (standard error closed) loses the line, as a box nobody sees would.
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, line.constData(), static_cast<size_t>(line.size()));
    });
}
