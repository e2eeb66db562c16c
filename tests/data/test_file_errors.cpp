// The message of a failed file write is chosen by what the system error means, in the same words
// for the error box and the log's line.
#include "data/FileErrors.h"
#include "support/Printers.h"

#include <cerrno>
#include <gtest/gtest.h>

TEST(InOutErrorText, ChoosesTheMessageByMeaning)
{
    const QString invalidName = QStringLiteral("不正なファイル名です");
    const QString noFolder = QStringLiteral("フォルダーが見つかりません");
    const QString tooMany = QStringLiteral("オープンしたファイルが多すぎます");
    const QString denied = QStringLiteral("ファイルへのアクセスが拒否されました");
    const struct {
        int errorNumber;
        QString text;
    } cases[] = {
        {ENOENT, noFolder},
        {ENOTDIR, noFolder},
        {ENAMETOOLONG, invalidName},
        {EMFILE, tooMany},
        {ENFILE, tooMany},
        {EACCES, denied},
        {EPERM, denied},
        {EISDIR, denied},
        {EROFS, denied},
        // Codes the error box shows by number otherwise, named where the log's line names them.
        {ENOSPC, QStringLiteral("ディスクがいっぱいです")},
        {EDQUOT, QStringLiteral("ディスクの使用量が上限 (クォータ) に達しました")},
        {EIO, QStringLiteral("I/O エラー (%1)").arg(EIO)},
        {ELOOP, QStringLiteral("I/O エラー (%1)").arg(ELOOP)},
        {0, QStringLiteral("I/O エラー (0)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.errorNumber);
        EXPECT_EQ(InOutErrorText(c.errorNumber), c.text);
        EXPECT_EQ(LogWriteErrorText(c.errorNumber), c.text) << "one cause, one wording";
        const EInOutError error = InOutErrorFromErrno(c.errorNumber);
        EXPECT_EQ(error.Message(), c.text);
        EXPECT_EQ(error.ErrorCode(), c.errorNumber);
    }
    EXPECT_EQ(InvalidFileNameError().Message(), invalidName);
}

TEST(LogWriteErrorText, SaysInWordsWhatLosesLogLines)
{
    const struct {
        int errorNumber;
        QString text;
    } cases[] = {
        {ENOSPC, QStringLiteral("ディスクがいっぱいです")},
        {EDQUOT, QStringLiteral("ディスクの使用量が上限 (クォータ) に達しました")},
        {EROFS, QStringLiteral("ファイルへのアクセスが拒否されました")}, // as the error box says it
        {EACCES, QStringLiteral("ファイルへのアクセスが拒否されました")},
        {EISDIR, QStringLiteral("ファイルへのアクセスが拒否されました")},
        {ENOENT, QStringLiteral("フォルダーが見つかりません")},
        {EIO, QStringLiteral("I/O エラー (%1)").arg(EIO)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogWriteErrorText(c.errorNumber), c.text) << c.errorNumber;
}
