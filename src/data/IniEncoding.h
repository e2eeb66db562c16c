#pragma once
// The character encoding of a settings file, as pure functions on its bytes.
//
// Settings files are byte files in the locale's encoding (UTF-8 here), but Windows Notepad saves
// in "Unicode" (UTF-16 little-endian with a byte order mark) when asked, and the Windows profile
// service reads and writes such a file in UTF-16. So does the program: a file that begins with a
// UTF-16 byte order mark is decoded to UTF-8 text for reading and editing, and written back in
// UTF-16 with its byte order mark, every other character kept: a U+FEFF right after the mark (a
// file converted from UTF-8 with a byte order mark to UTF-16 starts FF FE FF FE) is text and
// stays. A file without one is taken byte for byte.

#include <QByteArray>
#include <QString>
#include <optional>

namespace IniEncoding {

enum class TEncoding {
    Bytes,   // no UTF-16 byte order mark: the bytes are the text
    Utf16LE, // begins with FF FE
    Utf16BE, // begins with FE FF
};

struct TDecoded {
    TEncoding Encoding = TEncoding::Bytes;
    // The file's text as UTF-8, without the UTF-16 byte order mark; an unpaired surrogate reads
    // as U+FFFD (EF BF BD).
    QByteArray Text;
    // Whether Encode(Encoding, Text) gives the file's bytes back exactly. False for a UTF-16 file
    // with an odd number of bytes (the last byte is dropped) or an unpaired surrogate (read as
    // U+FFFD): such a file is never written, so that nothing in it is lost.
    bool Exact = true;
};

// The encoding of fileBytes and its text.
TDecoded Decode(const QByteArray& fileBytes);

// The bytes of a file in the given encoding holding text (UTF-8): text itself for Bytes; for
// UTF-16, the byte order mark and then the text's UTF-16 units in that byte order. Nothing when
// text is not valid UTF-8 (it cannot be put into UTF-16 without changing it).
std::optional<QByteArray> Encode(TEncoding encoding, const QByteArray& text);

// Why a file in this encoding cannot be written, as a Japanese sentence for the error message;
// empty when it can.
QString WriteProblem(const TDecoded& decoded);

} // namespace IniEncoding
