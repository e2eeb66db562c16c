#pragma once
// TIniFile: the settings file in the INI format that Windows tools read and write.
//
// Every read goes to the file (the program keeps no copy of its contents; a hold, below, lets
// many reads share one reading of an unchanged file) and never fails: a
// missing file, section or key, or a value not in its form, gives the default. Every write
// replaces the whole file atomically (FileReplace.h: a temporary file in the same folder, every
// byte of it checked written and flushed to disk, renamed over the old one), so a crash at any
// moment leaves either the old or the new file. A write that cannot be made (a full disk
// included) throws EIniFileError and leaves the file as it was.
//
// Names and values are byte strings (UTF-8 here), passed through unchanged. The file format and
// value forms are those of IniFormat.h. A file saved in UTF-16 with a byte order mark (Windows
// Notepad's "Unicode") is read and written in UTF-16, as Windows does (IniEncoding.h).
//
// A read reads only what the file holds (never reserving MaxFileSize) and takes no lock: each
// write replaces the file whole, so a reader sees the old or the new file.
//
// Many reads in a row (a start reads some fifty keys) may share one reading of the file: between
// HoldText and ReleaseText the file's text is kept, and each read first asks the system about the
// file (one stat) and reads it again only when it is another file or has changed since: another
// device, inode, size, modification or change time. Every write of this class (the program's,
// vornmeter-ports') replaces the file by a new one, so a read within a hold still sees each of
// them at once; an edit made in place by another program is seen too, unless it keeps the size
// and falls within one tick of the file system's clock. Outside a hold every read reads the file.
//
// Writing, in detail:
// - a name or value that cannot stand on one line (CR, LF or NUL in it, an empty name, ...) is
//   refused with EIniFileError before anything is touched: "<path> に書き込めません" and the reason;
// - any other failure gives EIniFileError with exactly "<path> に書き込めません", <path> being the
//   settings file's full path (a failed write or sync of the new file adds its reason on a second
//   line: "ディスクがいっぱいです", ...); the next write tries again from scratch;
// - a symbolic link as settings file is followed: the file it points to is replaced, the link
//   stays;
// - the read, the edit and the rename of one write hold an advisory lock (flock) on the file's
//   folder, which every TIniFile writer takes (the program and vornmeter-ports alike), so two
//   writers at once never lose each other's update; a lock held by another writer for more than
//   five seconds fails the write with a reason;
// - a write that would leave the file's text as it is (the key already holds the value) writes
//   nothing: the file already says it;
// - the new file gets the old one's permission bits exactly, and its owner and group: root
//   writing a file that belongs to a user leaves it the user's (a write whose owner cannot be
//   kept fails with a reason), and a file that root creates in a folder that belongs to a user
//   goes to the folder's owner and group; it is flushed to disk, renamed over the old one, and
//   the folder is flushed, all before the write returns;
// - when the folder cannot take the temporary file (a read-only folder) the write fails: the file
//   is never rewritten in place, which a crash could leave torn;
// - an existing file that cannot be opened for reading and writing (a folder, larger than
//   MaxFileSize), or that is read-only (no write permission bit, which holds for root too), is
//   not replaced: the write fails, as Windows refuses a read-only settings file, and no setting
//   the file holds is lost;
// - a UTF-16 file that does not convert to UTF-8 and back unchanged (an odd length, an unpaired
//   surrogate), and a value that is not valid UTF-8 for a UTF-16 file, are not written: the
//   write fails with the reason.

#include <QByteArray>
#include <QString>
#include <array>
#include <optional>

class TIniFile {
public:
    // Largest settings file read, in bytes; a larger file reads as missing and is never written.
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Takes the settings file's full path; the file is not touched.
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const noexcept { return FFileName; }

    int ReadInteger(const QByteArray& section, const QByteArray& key, int defaultValue) const;
    bool ReadBool(const QByteArray& section, const QByteArray& key, bool defaultValue) const;
    QByteArray ReadString(const QByteArray& section, const QByteArray& key, const QByteArray& defaultValue) const;
    // The string ReadString gives for the key, or nullopt when the file, section or key is
    // missing (or the file cannot be read): for a caller that checks a value's form itself and
    // says what it found.
    std::optional<QByteArray> ReadValue(const QByteArray& section, const QByteArray& key) const;

    // From HoldText to ReleaseText reads share one reading of the file while it stays the same
    // file, unchanged (see above). Never fail; a second HoldText changes nothing, ReleaseText
    // without a hold neither.
    void HoldText();
    void ReleaseText();

    // Throw EIniFileError when the file cannot be written or the value cannot stand on one line.
    void WriteInteger(const QByteArray& section, const QByteArray& key, int value);
    void WriteBool(const QByteArray& section, const QByteArray& key, bool value);
    void WriteString(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    // Every write is already on disk when it returns; kept for the close sequence, which flushes.
    void UpdateFile();

private:
    // The raw text after "=" of the key, or nullopt when the file, section or key is missing or
    // the file cannot be read.
    std::optional<QByteArray> ReadRaw(const QByteArray& section, const QByteArray& key) const;

    // The file's text as UTF-8 (empty for a missing file), or nullopt when it cannot be read: read
    // now, or the held text while it still stands for the file.
    std::optional<QByteArray> FileText() const;

    // What a hold keeps: the file as it was read (device, inode, size, modification and change
    // time in nanoseconds; all 0 for a missing file) and its text.
    struct THeldText {
        std::array<qint64, 5> Stamp{};
        QByteArray Text;
    };

    // Sets the key to valueText (already in written form) and saves the file; see above.
    void WriteText(const QByteArray& section, const QByteArray& key, const QByteArray& valueText);

    // "<full path> に書き込めません", with reason on a second line when it is not empty.
    [[noreturn]] void Fail(const QString& reason = QString()) const;

    QString FFileName;
    bool FHolding = false;
    mutable std::optional<THeldText> FHeld; // within a hold, once the file was read
};
