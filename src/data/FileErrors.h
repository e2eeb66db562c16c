#pragma once
// The texts of the program's file errors. A file the program writes and cannot write ends the
// work of the window event with an EInOutError; a log line that cannot be written is told with
// its reason. Both take their words from one table of reasons, chosen from the system's error
// number (errno) by what the error means to the user, not by its number: one cause reads the
// same in the error box and in the log's line.

#include "data/Errors.h"

#include <QString>

// The message for a failed file operation, from the errno it failed with:
//   a folder on the way that does not exist, or is a file (ENOENT, ENOTDIR: the file is created
//     where it is missing, so a missing name means a missing folder)
//                                                     -> "フォルダーが見つかりません"
//   a name the system cannot take (ENAMETOOLONG)      -> "不正なファイル名です"
//   too many open files (EMFILE, ENFILE)              -> "オープンしたファイルが多すぎます"
//   no right to the file or its folder, a read-only file system, an immutable file, or a
//     folder where a file was expected (EACCES, EPERM, EROFS, EISDIR)
//                                                     -> "ファイルへのアクセスが拒否されました"
//   a full disk (ENOSPC)                              -> "ディスクがいっぱいです"
//   the user's disk quota used up (EDQUOT)            -> "ディスクの使用量が上限 (クォータ) に達しました"
//   anything else (a hardware error ...)              -> "I/O エラー (%d)", %d being the errno
//     number itself (EIO shows "I/O エラー (5)" on Linux).
QString InOutErrorText(int errorNumber);

// The reason a log line was lost: InOutErrorText(errorNumber), the same words the error box
// gives for the same cause.
QString LogWriteErrorText(int errorNumber);

// The error to throw for a failed file operation: InOutErrorText(errorNumber) as the message,
// errorNumber as the code.
EInOutError InOutErrorFromErrno(int errorNumber);

// The error for a name that is no file name at all (empty, or holding a NUL byte), found before
// the system is asked: "不正なファイル名です", with ENOENT, the code the system gives an empty name.
EInOutError InvalidFileNameError();
