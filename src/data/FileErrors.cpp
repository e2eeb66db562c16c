#include "data/FileErrors.h"

#include <cerrno>

namespace {

QString InvalidFileNameText()
{
    return QStringLiteral("不正なファイル名です");
}

} // namespace

QString InOutErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("フォルダーが見つかりません");
    case ENAMETOOLONG:
        return InvalidFileNameText();
    case EMFILE:
    case ENFILE:
        return QStringLiteral("オープンしたファイルが多すぎます");
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return QStringLiteral("ファイルへのアクセスが拒否されました");
    default:
        return QStringLiteral("I/O エラー (%1)").arg(errorNumber);
    }
}

QString LogWriteErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("ディスクがいっぱいです");
    case EDQUOT:
        return QStringLiteral("ディスクの使用量が上限 (クォータ) に達しました");
    case EROFS:
        return QStringLiteral("読み取り専用のファイル システムです");
    default:
        return InOutErrorText(errorNumber);
    }
}

EInOutError InOutErrorFromErrno(int errorNumber)
{
    return EInOutError(InOutErrorText(errorNumber), errorNumber);
}

EInOutError InvalidFileNameError()
{
    return EInOutError(InvalidFileNameText(), ENOENT);
}
