#include "app/DocumentOpener.h"

#include "data/FileErrors.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

QString OpenerFailureReason(int exitCode)
{
    QString reason;
    switch (exitCode) {
    case 2:
        reason = QStringLiteral("ファイルがありません");
        break;
    case 3:
        reason = QStringLiteral("このファイルを開くアプリケーションが見つかりません");
        break;
    case 4:
        reason = QStringLiteral("アプリケーションがファイルを開けませんでした");
        break;
    default:
        reason = QStringLiteral("ファイルを開けませんでした");
        break;
    }
    return reason + QStringLiteral(" (xdg-open の終了コード %1)").arg(exitCode);
}

QProcess* OpenInDesktop(const QString& path, QObject* context, TOpenFailed failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            failed(QStringLiteral("ファイルを開くアプリケーションがありません (xdg-open がありません。xdg-utils を"
                                  "インストールしてください)"));
        return nullptr;
    }
    // No parent: the process object is deleted when xdg-open ends, and one still running when the
    // program ends is left alone (a parent would kill it, and with it a waiting editor).
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    // Its output is not read: an editor it starts may write to it for hours. Nor does it read ours.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, context, [failed](int exitCode, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit)
            failed(QStringLiteral("xdg-open が異常終了しました"));
        else if (exitCode != 0)
            failed(OpenerFailureReason(exitCode));
    });
    QObject::connect(process, &QProcess::errorOccurred, context, [failed](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failed(QStringLiteral("xdg-open を起動できません"));
    });
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start();
    return process;
}

QString CreateFileIfMissing(const QString& path)
{
    // O_EXCL: an existing name, whatever stands there, is never opened, so nothing is emptied and
    // a FIFO without a reader cannot hold the window.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    return errno == EEXIST ? QString() : InOutErrorText(errno);
}
