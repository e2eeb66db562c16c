#pragma once
// The channel export files: for each of the instrument's four channels, a small text file that
// other programs read to show the channel's latest value. Each file holds one line, MsgA + value +
// MsgB + CR LF, and is rewritten at the end of every measurement for every enabled channel.
//
// As a rule a reader never finds an export file empty or half-written: the new line goes into a
// temporary file in the same folder, which is then renamed over the old file. A few files cannot be
// replaced that way and are rewritten in place instead, where a reader can catch the change half
// done (WriteExportFile says which and what a reader may see). Failures throw EInOutError
// (data/FileErrors.h says which message goes with which system error).
//
// File names and texts are byte strings, passed to the system unchanged (UTF-8 here).

#include "data/Errors.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <sys/types.h>

class TIniFile;

// One channel's export record.
struct TExportCHtype {
    bool Enabled = false; // the file is written after each measurement
    QByteArray FileName;  // a full path, or a name relative to the process's current folder
    QByteArray MsgA;      // written before the value
    QByteArray MsgB;      // written after the value

    bool operator==(const TExportCHtype&) const = default;
};

// The record of channel n (1..4) when the settings hold nothing: not enabled, file "CHn.txt",
// MsgA "現在の気温", MsgB "℃".
TExportCHtype DefaultExportCH(int channel);

// The four channel records, indexed by the channel number 1 to 4 (ExportCH[1] .. ExportCH[4]).
// A new object holds the defaults of DefaultExportCH.
class TExportChannels {
public:
    static constexpr int FirstChannel = 1;
    static constexpr int LastChannel = 4;

    TExportChannels();

    // channel is 1..4; any other number throws std::out_of_range (a programming error).
    TExportCHtype& operator[](int channel);
    const TExportCHtype& operator[](int channel) const;

    bool operator==(const TExportChannels&) const = default;

private:
    std::array<TExportCHtype, LastChannel> FRecords;
};

// Reads the four records from the settings, channel by channel: CH1, CH1FileName, CH1MsgA,
// CH1MsgB, then the same keys of channel 2, 3 and 4. A missing or malformed value gives the
// default of DefaultExportCH. Never fails (reads never do).
TExportChannels LoadExportChannels(const TIniFile& iniFile);

// The whole content of one export file: MsgA, the value and MsgB with nothing between them,
// then CR LF.
QByteArray ExportLine(const TExportCHtype& record, const QByteArray& value);

// Writes the file of every enabled channel, channel 1 to 4 in this order, each file complete
// before the next is begun. Channel n's value is the n-th comma-separated field of reply taken
// unchanged (ChannelField in device/VornCommands.h): a missing field, and every field of an
// empty reply, is empty, so the file then holds MsgA directly followed by MsgB.
// Two channels with the same file name leave the higher channel's line in it.
// Throws EInOutError at the first file that cannot be written; the channels after it are not
// written and keep their previous content. The error's message is the system error's text
// (FileErrors.h) on its first line and ExportFailurePlace on a second; its code is the errno.
// Disabled channels' files are never touched.
void ExportChannels(const TExportChannels& channels, const QByteArray& reply);

// The second line of an export error: which channel and which file, "CH2 のファイル: <path>".
// A relative name is shown as the path it resolves to against currentFolder.
QString ExportFailurePlace(int channel, const QByteArray& fileName, const QString& currentFolder);

// ---- The file layer under ExportChannels, exposed for its tests. ----

// Replaces the whole content of the file fileName with content:
//  - the name goes to the system unchanged (a relative name resolves against the current folder
//    at the moment of the call);
//  - a symbolic link is followed to the file it names, and that file is written (a link to a
//    file that does not exist creates that file); the link itself stays;
//  - as a rule the new content is written to a temporary file beside the target, flushed to disk
//    and renamed over the target, so that a reader sees either the old or the new content, never
//    an empty or partial file; an existing file keeps its permission bits, a new file gets the
//    usual ones (0666 less the umask);
//  - an existing regular file that is read-only is left as it was (ExistingFileRefusal): the
//    same rule as for the settings file, root included, although the rename would succeed;
//  - these are rewritten in place instead (RewriteFileInPlace, which says what a reader may see
//    meanwhile), since a rename would not reach them:
//      - an existing target that is not a regular file (a device, a FIFO): written to, never
//        replaced by a plain file;
//      - an existing regular file with more than one hard link (ShouldRewriteLinkedFileInPlace):
//        a rename would give only this name the new line, and the other names would keep the old;
//      - a target that is itself a mount point (a file bind-mounted onto this name, as inside a
//        container): the system refuses to rename over it (EBUSY);
//      - a target whose folder takes no new file (no write right on it, or made immutable) while
//        the target itself exists and can be written (ShouldRewriteInPlace);
//  - a file bind-mounted from this name to another place (into a container) is not seen as
//    such: a bind mount does not raise the link count, and nothing on this side tells that the
//    file is mounted elsewhere. The rename gives this name a new file, and the other place keeps
//    showing the old one. Bind-mount the file's folder instead, or let the program inside the
//    container write the file.
// Throws EInOutError for an empty name or a name holding a NUL byte (InvalidFileNameError:
// "不正なファイル名です"), a folder name (EISDIR), more than 40 links in a row (ELOOP), and every
// failing system call, with that call's errno. A temporary file is removed again whatever fails.
void WriteExportFile(const QByteArray& fileName, const QByteArray& content);

// The path that writing fileName really writes: fileName itself, or, while it names a symbolic
// link, the link's target (a relative target taken against the link's own folder). Stops at the
// first name that is no link, or that does not exist (a dangling link's target). Throws
// EInOutError(ELOOP) after 40 links in a row, and with readlink's errno when a link cannot be read.
QByteArray ResolveExportTarget(const QByteArray& fileName);

// Why an existing regular file is not to be written: EACCES when its permission bits give
// nobody the right to write (a read-only file, which root would otherwise replace), else
// accessError, the errno of this process's own check for the right to write it (0: it may).
int ExistingFileRefusal(mode_t mode, int accessError);

// Whether an existing regular file with this many hard links is rewritten in place rather than
// replaced by a rename: when it has more than one.
bool ShouldRewriteLinkedFileInPlace(nlink_t links);

// Whether a file over which the rename of the new content failed with errno renameError is to be
// rewritten in place instead: only when it is a mount point (EBUSY). Any other failure is
// reported as it is.
bool ShouldRewriteMountedFileInPlace(int renameError);

// Whether a file whose temporary sibling could not be created (with errno createError) is to be
// rewritten in place instead: only when the folder refused the new file for want of rights
// (EACCES, EPERM) and the file itself exists as a regular file. Any other failure (a missing
// folder, a full disk, a read-only file system) is reported as it is.
bool ShouldRewriteInPlace(int createError, bool targetIsRegularFile);

// Rewrites an existing file in place: opens it without creating it, writes content from the
// start in one write and only then cuts off what is left of a longer old content (for a regular
// file), then flushes it to disk. Never blocks on a FIFO without a reader (it fails with ENXIO).
// Throws EInOutError with the errno of the call that failed.
//
// What a reader may see: the old content until the write, then the new line; where the old
// content was longer, its tail stays behind the new line ("new line CR LF rest of the old
// content") until the cut, which follows the write at once (two system calls in a row). This order
// is chosen because the file's first line is then always a whole line, old or new; cutting first
// would show an empty file or a cut-off old line (a wrong number) until the write, and no one call
// does both. A new line at least as long as the old content (the usual case: values of the same
// width) leaves no tail to show. The system does not keep a read from running while a write
// copies its bytes, so a reader can also catch the one write half done: the new line's start over
// the old content. Only the rename of a whole new file rules that out. A write that fails part way
// (a full disk) leaves what it wrote over the old content: the error says so, and the next
// measurement writes the file again.
void RewriteFileInPlace(const QByteArray& fileName, const QByteArray& content);
