#include "data/FileErrors.h"

#include <cerrno>

namespace {

// The one table of reasons: each errno the program names in words, and its words.
struct TReason {
    int ErrorNumber;
    const char* Text; // UTF-8
};

constexpr TReason Reasons[] = {
    {ENOENT, "フォルダーが見つかりません"},
    {ENOTDIR, "フォルダーが見つかりません"},
    {ENAMETOOLONG, "不正なファイル名です"},
    {EMFILE, "オープンしたファイルが多すぎます"},
    {ENFILE, "オープンしたファイルが多すぎます"},
    {EACCES, "ファイルへのアクセスが拒否されました"},
    {EPERM, "ファイルへのアクセスが拒否されました"},
    {EROFS, "ファイルへのアクセスが拒否されました"},
    {EISDIR, "ファイルへのアクセスが拒否されました"},
    {ENOSPC, "ディスクがいっぱいです"},
    {EDQUOT, "ディスクの使用量が上限 (クォータ) に達しました"},
};

} // namespace

QString InOutErrorText(int errorNumber)
{
    for (const TReason& reason : Reasons)
        if (reason.ErrorNumber == errorNumber)
            return QString::fromUtf8(reason.Text);
    return QStringLiteral("I/O エラー (%1)").arg(errorNumber);
}

QString LogWriteErrorText(int errorNumber)
{
    return InOutErrorText(errorNumber);
}

EInOutError InOutErrorFromErrno(int errorNumber)
{
    return EInOutError(InOutErrorText(errorNumber), errorNumber);
}

EInOutError InvalidFileNameError()
{
    return EInOutError(InOutErrorText(ENAMETOOLONG), ENOENT);
}
