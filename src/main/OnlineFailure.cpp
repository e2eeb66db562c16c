#include "main/OnlineFailure.h"

#include <cerrno>
#include <cstring>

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
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return where + reason
               + QStringLiteral("。装置がありません。vornmeter-ports --list で接続されている"
                                "シリアル装置を確かめ、vornmeter-ports --set COM1 <装置> で割り当ててください。");
    case EACCES:
    case EPERM:
        return where + reason
               + QStringLiteral("。シリアル装置を使う権限がありません。dialout グループに"
                                "参加してください: sudo usermod -aG dialout $USER (その後ログインし直す)。");
    case EBUSY:
        return where + reason + QStringLiteral("。ほかのプログラムがこのポートを使用中です。");
    default:
        return where + reason;
    }
}
