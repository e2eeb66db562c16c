#include "data/FileErrors.h"

#include <cerrno>

QString InOutErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
        return QStringLiteral("不正なファイル名です");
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

EInOutError InOutErrorFromErrno(int errorNumber)
{
    return EInOutError(InOutErrorText(errorNumber), errorNumber);
}
