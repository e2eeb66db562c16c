#pragma once
// The text format of the settings file, as pure functions on its bytes.
//
// The file is a Windows INI (profile) file: "[Section]" header lines, "Key=Value" lines below
// them, comment lines beginning with ";", and any other lines, which are kept but mean nothing.
// These functions read and edit it the way the Windows profile service does for files that
// Windows tools wrote:
// - lines end with LF or CR LF (a CR before the LF is not part of the line); new lines are
//   written with CR LF;
// - blanks (space, tab, CR, vertical tab, form feed) around section names, keys and values are
//   ignored; section and key names match without regard to ASCII letter case;
// - only the first section of a name counts, and within it the first line of a key;
// - a value in a matching pair of double or single quotes reads without them;
// - a UTF-8 byte order mark at the start of the file is skipped (and kept).
//
// Nothing here touches the file system; TIniFile does that.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace IniFormat {

// Longest string a read returns, in bytes (the profile service reads into a 2048-byte buffer
// with its terminating NUL). A longer value is cut at this length, even inside a UTF-8 character.
inline constexpr qsizetype MaxStringLength = 2047;

// True for the blanks the reader ignores around names and values: space, tab, CR, VT, FF.
bool IsBlank(char c) noexcept;

// text without its leading and trailing blanks.
QByteArrayView TrimBlanks(QByteArrayView text) noexcept;

// Equality of section or key names: ASCII letters without regard to case, every other byte
// (UTF-8 included) exactly.
bool NamesEqual(QByteArrayView a, QByteArrayView b) noexcept;

// An integer value: optional leading blanks, an optional "+" or "-", then decimal digits, or
// hexadecimal digits behind "$", "0x" or "0X"; nothing after the digits. Empty, any other text
// and a number outside -2147483648..2147483647 give nullopt (the caller's default).
std::optional<int> ParseInteger(QByteArrayView text) noexcept;

// The string a read gives for the raw text after "=": blanks around it dropped, then one pair of
// matching outer quotes ('"' or '\'') removed when the text is at least two bytes long and begins
// and ends with the same quote, then cut at MaxStringLength bytes.
QByteArray ValueFromText(QByteArrayView rawText);

// The text written after "=" for a string value: the value unchanged, or in double quotes when
// it begins or ends with a blank or a quote, so that ValueFromText gives the value back exactly
// (for values up to MaxStringLength bytes). The value must have passed ValueProblem.
QByteArray TextForValue(QByteArrayView value);

// Why a section name, key name or value cannot be written so that it reads back the same (a line
// break or NUL in it, an empty name, ...), as a Japanese sentence for the error message; an empty
// string when it can be written.
QString SectionNameProblem(QByteArrayView name);
QString KeyNameProblem(QByteArrayView name);
QString ValueProblem(QByteArrayView value);

// One line of the file, as offsets into the file's bytes.
struct TLine {
    qsizetype Begin;   // first byte of the line
    qsizetype TextEnd; // end of the line's text: before its LF, or before the CR of its CR LF
    qsizetype End;     // after its line end; equal to TextEnd for a last line without one
};

// The lines of content; an empty content has none, and a content ending in a line end has no
// empty line after it.
QList<TLine> SplitLines(QByteArrayView content);

enum class TLineKind {
    Blank,   // nothing but blanks
    Comment, // first non-blank byte is ";"
    Section, // "[" name "]" (name up to the last "]"; anything after it is ignored)
    Key,     // name "=" value, with a non-empty name
    Other,   // anything else (kept, never matched)
};

struct TParsedLine {
    TLineKind Kind = TLineKind::Other;
    QByteArrayView Name;      // section or key name without blanks (Section, Key)
    QByteArrayView RawValue;  // everything after "=" (Key)
    qsizetype ValueBegin = 0; // offset in the line's text of the value's first non-blank byte,
                              // or of the line's end when the value is blank (Key)
};

// Kind, name and value of one line's text (without its line end). A leading UTF-8 byte order
// mark is not removed here.
TParsedLine ParseLine(QByteArrayView text);

// Where a key stands in a file; -1 where there is no such line.
struct TKeyPlace {
    qsizetype SectionLine = -1;    // header of the first section with the name
    qsizetype KeyLine = -1;        // first line of the key inside that section
    qsizetype LastFilledLine = -1; // last non-blank line of that section (its header when the
                                   // section has no other non-blank line): a new key goes after it
};
TKeyPlace FindKey(QByteArrayView content, const QList<TLine>& lines, QByteArrayView section, QByteArrayView key);

// The raw text after "=" of the key's line, or nullopt when the section or key is missing.
std::optional<QByteArray> FindRawValue(QByteArrayView content, QByteArrayView section, QByteArrayView key);

// content with the key set to valueText (already in written form, see TextForValue):
// - a key that exists keeps its line, byte for byte up to where its value begins (key spelling,
//   blanks, "=" and the blanks after it) and its line end; the old value and any blanks after
//   it are replaced by valueText;
// - a new key in an existing section goes on a new line after the section's last non-blank line
//   (comments count), which is where Windows adds it;
// - a new section goes at the end of the file, with the key below its header.
// Every other byte of content stays as it was. Names and value must have passed the *Problem
// checks above.
QByteArray WithValue(QByteArrayView content, QByteArrayView section, QByteArrayView key, QByteArrayView valueText);

} // namespace IniFormat
