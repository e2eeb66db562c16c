// The encoding of a settings file: what a UTF-16 file reads as, and whether it writes back as it
// was read.
#include "data/IniEncoding.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using IniEncoding::TEncoding;

namespace {

// UTF-16 units as little-endian bytes.
QByteArray Le(std::initializer_list<char16_t> units)
{
    QByteArray bytes;
    for (const char16_t unit : units)
        bytes.append(static_cast<char>(unit & 0xFF)).append(static_cast<char>(unit >> 8));
    return bytes;
}

// The same as big-endian bytes.
QByteArray Be(std::initializer_list<char16_t> units)
{
    QByteArray bytes;
    for (const char16_t unit : units)
        bytes.append(static_cast<char>(unit >> 8)).append(static_cast<char>(unit & 0xFF));
    return bytes;
}

const QByteArray Replacement = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
const QByteArray Utf8Mark = "\xEF\xBB\xBF";    // U+FEFF in UTF-8

} // namespace

TEST(IniEncoding, DecodesAndTellsWhetherTheFileWritesBackAsItWasRead)
{
    const struct {
        const char* What;
        QByteArray File;
        TEncoding Encoding;
        QByteArray Text;
        bool Exact;
    } cases[] = {
        {"two marks (UTF-8 with a mark converted to UTF-16): the second is text", Le({0xFEFF, 0xFEFF, u'[', u'A'}),
         TEncoding::Utf16LE, Utf8Mark + "[A", true},
        {"two marks, big-endian", Be({0xFEFF, 0xFEFF, u'['}), TEncoding::Utf16BE, Utf8Mark + "[", true},
        {"a mark inside the text", Le({0xFEFF, u'A', 0xFEFF, u'B'}), TEncoding::Utf16LE, "A" + Utf8Mark + "B", true},
        {"a surrogate pair", Le({0xFEFF, 0xD83C, 0xDF21}), TEncoding::Utf16LE, "\xF0\x9F\x8C\xA1", true},
        {"a high surrogate at the end", Le({0xFEFF, u'A', 0xD800}), TEncoding::Utf16LE, "A" + Replacement, false},
        {"a lone low surrogate", Be({0xFEFF, 0xDC00, u'A'}), TEncoding::Utf16BE, Replacement + "A", false},
        {"a high surrogate before no low one", Le({0xFEFF, 0xD800, u'A'}), TEncoding::Utf16LE, Replacement + "A",
         false},
        {"low before high", Le({0xFEFF, 0xDC00, 0xD800}), TEncoding::Utf16LE, Replacement + Replacement, false},
        {"an odd number of bytes", Le({0xFEFF, u'A'}) + "B", TEncoding::Utf16LE, "A", false},
        {"bytes with a UTF-8 mark", Utf8Mark + "[A]\r\n", TEncoding::Bytes, Utf8Mark + "[A]\r\n", true},
        {"bytes that are no UTF-8", "\xFE\x41", TEncoding::Bytes, "\xFE\x41", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const IniEncoding::TDecoded decoded = IniEncoding::Decode(c.File);
        EXPECT_EQ(decoded.Encoding, c.Encoding);
        EXPECT_EQ(decoded.Text, c.Text);
        EXPECT_EQ(decoded.Exact, c.Exact);
        EXPECT_EQ(IniEncoding::WriteProblem(decoded).isEmpty(), c.Exact);
        if (c.Exact) {
            EXPECT_EQ(IniEncoding::Encode(decoded.Encoding, decoded.Text), c.File);
        }
    }
}

TEST(IniEncoding, EncodesUtf8TextAndRefusesWhatIsNoUtf8)
{
    EXPECT_EQ(IniEncoding::Encode(TEncoding::Utf16LE, Utf8Mark + "A"), Le({0xFEFF, 0xFEFF, u'A'}));
    EXPECT_EQ(IniEncoding::Encode(TEncoding::Utf16BE, "\xE2\x84\x83"), Be({0xFEFF, 0x2103})); // ℃
    EXPECT_EQ(IniEncoding::Encode(TEncoding::Utf16LE, "\xFF\xFE"), std::nullopt);
    EXPECT_EQ(IniEncoding::Encode(TEncoding::Bytes, "\xFF\xFE"), QByteArray("\xFF\xFE"));
}
