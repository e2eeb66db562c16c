#pragma once
// TIniFile: the settings file in the INI format that Windows tools read and write.
//
// Every read goes to the file (the program keeps no copy of its contents) and never fails: a
// missing file, section or key, or a value not in its form, gives the default. Every write
// replaces the whole file atomically (QSaveFile: a temporary file in the same folder, flushed to
// disk, renamed over the old one), so a crash at any moment leaves either the old or the new file.
// A write that cannot be made throws EIniFileError and leaves the file as it was.
//
// Names and values are byte strings (UTF-8 here), passed through unchanged.

#include <QByteArray>
#include <QString>

class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const noexcept { return FFileName; }

    int ReadInteger(const QByteArray& section, const QByteArray& key, int defaultValue) const;
    bool ReadBool(const QByteArray& section, const QByteArray& key, bool defaultValue) const;
    QByteArray ReadString(const QByteArray& section, const QByteArray& key,
                          const QByteArray& defaultValue) const;

    // Throw EIniFileError when the file cannot be written or the value cannot stand on one line.
    void WriteInteger(const QByteArray& section, const QByteArray& key, int value);
    void WriteBool(const QByteArray& section, const QByteArray& key, bool value);
    void WriteString(const QByteArray& section, const QByteArray& key, const QByteArray& value);

    // Every write is already on disk when it returns; kept for the close sequence, which flushes.
    void UpdateFile();

private:
    QString FFileName;
};
