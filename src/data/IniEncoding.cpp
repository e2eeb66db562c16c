#include "data/IniEncoding.h"

#include <QStringDecoder>

namespace IniEncoding {

namespace {

constexpr qsizetype MarkSize = 2;

bool LittleEndian(TEncoding encoding)
{
    return encoding == TEncoding::Utf16LE;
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
    decoded.Text = text.toUtf8(); // an unpaired surrogate becomes U+FFFD here
    decoded.Exact = (fileBytes.size() - MarkSize) % 2 == 0 && Encode(decoded.Encoding, decoded.Text) == fileBytes;
    return decoded;
}

std::optional<QByteArray> Encode(TEncoding encoding, const QByteArray& text)
{
    if (encoding == TEncoding::Bytes)
        return text;
    QStringDecoder fromUtf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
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
