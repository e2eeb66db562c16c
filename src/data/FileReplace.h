#pragma once
// TFileReplacement: the new content of a file, written beside it and put in its place only once
// every byte of it is on the disk, so that a reader (or a crash) sees the old file or the new one,
// never half of either, and a write that fails (a full disk, an I/O error) never replaces the old
// file: the temporary file is removed and the old one stays untouched.
//
// Use:
//   TFileReplacement replacement;
//   if (int error = replacement.Create(target, targetExists)) ...   // the temporary file beside it
//   ... replacement.Handle() for the owner and the mode ...
//   if (int error = replacement.Write(content)) ...                   // every byte, or the errno
//   if (int error = replacement.Commit()) ...                         // synced, closed, renamed
// Every step gives 0 or the errno that failed it; after a failure the object removes its temporary
// file when it goes (or at once in Commit). Commit's failure tells whether the rename itself failed
// (RenameFailed), for callers that can write a file in place that cannot be replaced by a rename.
//
// The system's calls sit in FileReplace_posix.cpp (open O_TMPFILE or O_EXCL, write, fsync, linkat,
// close, rename).

#include <QByteArray>

class QSaveFile;

class TFileReplacement {
public:
    TFileReplacement() = default;
    ~TFileReplacement(); // removes the temporary file unless Commit put it in place
    TFileReplacement(const TFileReplacement&) = delete;
    TFileReplacement& operator=(const TFileReplacement&) = delete;

    // Creates a new, empty temporary file in target's folder: an unnamed one (O_TMPFILE) where the
    // file system has them, so that a writer killed meanwhile leaves nothing, else one with a fresh
    // name ("dir/.name.<hex>.tmp"; Commit gives an unnamed one such a name just before the rename).
    // It is readable by its owner only while an existing target's content is replaced (the caller
    // gives it the target's mode), and gets the usual mode (0666 less the umask) for a new target.
    // 0, or the errno (EACCES/EROFS: the folder cannot take it).
    int Create(const QByteArray& target, bool targetExists);

    // The temporary file's descriptor (for its owner and mode); -1 before Create or after Commit.
    int Handle() const noexcept { return FFd; }

    // Writes all of bytes, going on after short writes and interruptions. 0, or the errno (ENOSPC
    // on a full disk; ENOSPC also for a write that took no byte).
    int Write(const QByteArray& bytes);

    // Syncs the temporary file to the disk, closes it and renames it over the target (the folder is
    // not synced: SyncFolderEntries, where the new name must survive a power cut too). 0, or the errno of the first step that failed; on any failure the temporary file is removed
    // and the target is as it was.
    int Commit();

    // Whether the last Commit failed at the rename (the data was complete and on the disk).
    bool RenameFailed() const noexcept { return FRenameFailed; }

private:
    void Discard();              // closes and removes the temporary file
    QByteArray TempName() const; // a fresh "dir/.name.<hex>.tmp"
    int GiveName();              // links an unnamed temporary file under a TempName: 0, or the errno

    QByteArray FTarget;
    QByteArray FTempName;
    int FFd = -1;
    bool FRenameFailed = false;
};

// Writes all of bytes to the descriptor, going on after short writes and interruptions: 0, or
// the errno (ENOSPC for a write that took no byte).
int WriteAllBytes(int fd, const QByteArray& bytes);

// Flushes the folder's list of names to the disk (after a rename or a new file in it): 0, or the
// errno. A file system that cannot sync a folder (EINVAL) has nothing to flush: 0.
int SyncFolderEntries(const QByteArray& folder);

// For content written through a QSaveFile (a picture, an autostart entry): flushes what its
// buffer holds and commits only when that succeeded. QSaveFile's own commit renames the file into
// place even when the flush of its buffer fails (a full disk); here a failed flush cancels the
// writing and the old file stays. False when the file was not put in place.
bool CommitWhole(QSaveFile& file);
