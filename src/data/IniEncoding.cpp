#include "data/IniEncoding.h"

#include <QStringDecoder>

namespace IniEncoding {

namespace {

constexpr qsizetype MarkSize = 2;

bool LittleEndian(TEncoding encoding)
{
    return encoding == TEncoding::Utf16LE;
}

// text with every surrogate that is not half of a pair replaced by U+FFFD, which UTF-8 can hold
// (QString::toUtf8 would put "?" there, a character the file could really contain).
QString ReplaceUnpairedSurrogates(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i; // a pair: both halves stay
        else if (c.isSurrogate())
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

} // namespace

TDecoded Decode(const QByteArray& fileBytes)
{
    TDecoded decoded;
    if (fileBytes.startsWith("\xFF\xFE"))
        decoded.Encoding = TEncoding::Utf16LE;
    else if (fileBytes.startsWith("\xFE\xFF"))
        decoded.Encoding = TEncoding::Utf16BE;
    if (decoded.Encoding == TEncoding::Bytes) {
        decoded.Text = fileBytes;
        return decoded;
    }

    const qsizetype units = (fileBytes.size() - MarkSize) / 2;
    QString text(units, Qt::Uninitialized);
    const auto* bytes = reinterpret_cast<const unsigned char*>(fileBytes.constData()) + MarkSize;
    const bool little = LittleEndian(decoded.Encoding);
    for (qsizetype i = 0; i < units; ++i) {
        const unsigned char first = bytes[2 * i];
        const unsigned char second = bytes[2 * i + 1];
        text[i] = QChar(static_cast<char16_t>(little ? (second << 8 | first) : (first << 8 | second)));
    }
    decoded.Text = ReplaceUnpairedSurrogates(text).toUtf8();
    decoded.Exact = (fileBytes.size() - MarkSize) % 2 == 0 && Encode(decoded.Encoding, decoded.Text) == fileBytes;
    return decoded;
}

std::optional<QByteArray> Encode(TEncoding encoding, const QByteArray& text)
{
    if (encoding == TEncoding::Bytes)
        return text;
    // ConvertInitialBom: a U+FEFF at the start of the text is a character of the file (a file
    // converted from UTF-8 with a byte order mark starts with two marks), not a mark to drop.
    QStringDecoder fromUtf8(QStringDecoder::Utf8,
                            QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString unicode = fromUtf8(text);
    if (fromUtf8.hasError())
        return std::nullopt;
    const bool little = LittleEndian(encoding);
    QByteArray bytes;
    bytes.reserve(MarkSize + 2 * unicode.size());
    bytes.append(little ? "\xFF\xFE" : "\xFE\xFF");
    for (const QChar c : unicode) {
        const char16_t unit = c.unicode();
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        bytes.append(little ? low : high).append(little ? high : low);
    }
    return bytes;
}

QString WriteProblem(const TDecoded& decoded)
{
    if (decoded.Exact)
        return {};
    return QStringLiteral("UTF-16 のファイルに正しくない文字があるため、書き換えません");
}

} // namespace IniEncoding
