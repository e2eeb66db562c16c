#include "logger/OnlineFailure.h"

#include <cerrno>
#include <cstring>

namespace {

// Why the system refused to open the device, in the window's language.
QString OpenRefusedReason(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("装置がありません");
    case EACCES:
    case EPERM:
        return QStringLiteral("シリアル装置を使う権限がありません");
    case EBUSY:
        return QStringLiteral("ほかのプログラムがこのポートを使用中です");
    default:
        return QStringLiteral("ポートを開けません");
    }
}

} // namespace

QString OnlineFailureText(TOnlineFailure failure, const QByteArray& portName, const QByteArray& device, int error)
{
    const QString where = QString::fromUtf8(portName + " (" + device + "): ");
    switch (failure) {
    case TOnlineFailure::PortAlreadyOpen:
        return where + QStringLiteral("ポートはすでに開いています。");
    case TOnlineFailure::NoAnswer:
        return where
               + QStringLiteral("装置が応答しません。接続とケーブル、ポートの割り当てを確認してください"
                                " (vornmeter-ports --list)。");
    case TOnlineFailure::OpenRefused:
        break;
    }
    // The system's own text, which may be English, stands in brackets behind the reason.
    const QString reason = where + OpenRefusedReason(error) + QStringLiteral(" (")
                           + QString::fromLocal8Bit(std::strerror(error)) + QStringLiteral(")。");
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return reason
               + QStringLiteral("vornmeter-ports --list で接続されているシリアル装置を確かめ、vornmeter-ports --set %1 "
                                "<装置> で割り当ててください。")
                     .arg(QString::fromUtf8(portName));
    case EACCES:
    case EPERM:
        return reason
               + QStringLiteral("dialout グループに参加してください: sudo usermod -aG dialout $USER "
                                "(その後ログインし直す)。");
    default:
        return reason;
    }
}
