// The settings file's text format as pure functions: integer forms, quoting, line kinds, and
// where a key is found and written.
#include "data/IniFormat.h"
#include "support/Printers.h"

#include <cctype>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>

using namespace IniFormat;

namespace {

struct TIntegerCase {
    const char* Text;
    std::optional<int> Expected;
};

void PrintTo(const TIntegerCase& c, std::ostream* out)
{
    *out << '"' << c.Text << '"';
}

std::string PrintableName(const std::string& text)
{
    std::string name;
    for (const unsigned char c : text)
        name += std::isalnum(c) ? static_cast<char>(c) : '_';
    return name;
}

} // namespace

class IniFormatInteger : public ::testing::TestWithParam<TIntegerCase> {};

TEST_P(IniFormatInteger, ParsesTheProfileForms)
{
    const TIntegerCase& c = GetParam();
    EXPECT_EQ(ParseInteger(c.Text), c.Expected) << "text: \"" << c.Text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Table, IniFormatInteger,
    ::testing::Values(
        // decimal, blanks and sign
        TIntegerCase{"0", 0}, TIntegerCase{"42", 42}, TIntegerCase{"-42", -42}, TIntegerCase{"+42", 42},
        TIntegerCase{"  \t42", 42}, TIntegerCase{"007", 7}, TIntegerCase{"-0", 0},
        // the ends of the 32-bit range, and one past them
        TIntegerCase{"2147483647", 2147483647}, TIntegerCase{"-2147483648", -2147483647 - 1},
        TIntegerCase{"2147483648", std::nullopt}, TIntegerCase{"-2147483649", std::nullopt},
        TIntegerCase{"99999999999999999999999", std::nullopt}, TIntegerCase{"000000000000000000000012", 12},
        // hexadecimal
        TIntegerCase{"$ff", 255}, TIntegerCase{"$FF", 255}, TIntegerCase{"0x1f", 31}, TIntegerCase{"0X1F", 31},
        TIntegerCase{"-$10", -16}, TIntegerCase{"+0x10", 16}, TIntegerCase{"$7FFFFFFF", 2147483647},
        TIntegerCase{"-$80000000", -2147483647 - 1}, TIntegerCase{"$80000000", std::nullopt},
        TIntegerCase{"0xFFFFFFFF", std::nullopt}, TIntegerCase{"0x100000000", std::nullopt},
        // not an integer: the caller's default
        TIntegerCase{"", std::nullopt}, TIntegerCase{"   ", std::nullopt}, TIntegerCase{"-", std::nullopt},
        TIntegerCase{"+", std::nullopt}, TIntegerCase{"$", std::nullopt}, TIntegerCase{"0x", std::nullopt},
        TIntegerCase{"12abc", std::nullopt}, TIntegerCase{"1.5", std::nullopt}, TIntegerCase{"12 ", std::nullopt},
        TIntegerCase{"- 5", std::nullopt}, TIntegerCase{"--5", std::nullopt}, TIntegerCase{"$-5", std::nullopt},
        TIntegerCase{"0x 5", std::nullopt}, TIntegerCase{"$fg", std::nullopt}, TIntegerCase{"x10", std::nullopt},
        TIntegerCase{"yes", std::nullopt},
        TIntegerCase{"\xEF\xBC\x91\xEF\xBC\x92", std::nullopt} /* full-width "12" */),
    [](const ::testing::TestParamInfo<TIntegerCase>& row) {
        return std::to_string(row.index) + "_" + PrintableName(row.param.Text);
    });

TEST(IniFormat, ValueFromTextDropsBlanksAndOnePairOfMatchingQuotes)
{
    struct TCase {
        QByteArray Raw;
        QByteArray Expected;
    };
    const TCase cases[] = {
        {"abc", "abc"},
        {"  abc \t", "abc"},
        {"a b", "a b"},
        {"\" a b \"", " a b "},
        {"'x'", "x"},
        {" \"x\" ", "x"},
        {"\"\"", ""},
        {"''", ""},
        {"\"", "\""},           // a lone quote is no pair
        {"\"x'", "\"x'"},       // quotes that do not match stay
        {"\"\"x\"\"", "\"x\""}, // only the outer pair goes
        {"'\"x\"'", "\"x\""},
        {"a\"b", "a\"b"},
        {"x ; not a comment", "x ; not a comment"},
        {"", ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(ValueFromText(c.Raw), c.Expected) << "raw: [" << c.Raw.constData() << "]";
}

TEST(IniFormat, ValueFromTextCutsAt2047Bytes)
{
    const QByteArray long3000(3000, 'a');
    EXPECT_EQ(ValueFromText(long3000).size(), 2047);
    EXPECT_EQ(ValueFromText(QByteArray(2047, 'b')), QByteArray(2047, 'b'));
    // The quotes go first, then the cut.
    EXPECT_EQ(ValueFromText("\"" + QByteArray(2048, 'c') + "\""), QByteArray(2047, 'c'));
    EXPECT_EQ(ValueFromText("\"" + QByteArray(2047, 'c') + "\""), QByteArray(2047, 'c'));
}

TEST(IniFormat, TextForValueQuotesExactlyWhatTheReaderWouldChange)
{
    struct TCase {
        QByteArray Value;
        QByteArray Written;
    };
    const TCase cases[] = {
        {"", ""},
        {"COM1", "COM1"},
        {"a b", "a b"},
        {"a\"b", "a\"b"},
        {" a", "\" a\""},
        {"a ", "\"a \""},
        {"\ta", "\"\ta\""},
        {"\"", "\"\"\""},
        {"'", "\"'\""},
        {"\"x\"", "\"\"x\"\""},
        {"'x", "\"'x\""},
        {"x'", "\"x'\""},
        {"現在の気温", "現在の気温"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(TextForValue(c.Value), c.Written) << "value: [" << c.Value.constData() << "]";
        EXPECT_EQ(ValueFromText(TextForValue(c.Value)), c.Value) << "value: [" << c.Value.constData() << "]";
    }
}

TEST(IniFormat, ProblemsNameWhatCannotStandOnOneLine)
{
    EXPECT_TRUE(ValueProblem("").isEmpty());
    EXPECT_TRUE(ValueProblem("C:\\temp\\ch1.txt; \t\"'=[]").isEmpty());
    EXPECT_EQ(ValueProblem("ab\ncd"), QStringLiteral("値の 3 バイト目に改行文字 (LF) があります"));
    EXPECT_EQ(ValueProblem("\rx"), QStringLiteral("値の 1 バイト目に改行文字 (CR) があります"));
    EXPECT_EQ(ValueProblem(QByteArray("ab\0", 3)), QStringLiteral("値の 3 バイト目に NUL 文字があります"));

    for (const QByteArray& bad :
         {QByteArray(), QByteArray("a\nb"), QByteArray("a\rb"), QByteArray("a\0b", 3), QByteArray("a=b"),
          QByteArray(";a"), QByteArray("[a"), QByteArray(" a"), QByteArray("a\t")})
        EXPECT_FALSE(KeyNameProblem(bad).isEmpty()) << "key: [" << bad.constData() << "]";
    for (const QByteArray& good :
         {QByteArray("Interval"), QByteArray("CH1FileName"), QByteArray("a b"), QByteArray("a;b"), QByteArray("a]")})
        EXPECT_TRUE(KeyNameProblem(good).isEmpty()) << "key: [" << good.constData() << "]";

    for (const QByteArray& bad :
         {QByteArray(), QByteArray("Vorn\nmeter"), QByteArray("x]\r\n[y"), QByteArray(" Vorn meter")})
        EXPECT_FALSE(SectionNameProblem(bad).isEmpty()) << "section: [" << bad.constData() << "]";
    EXPECT_TRUE(SectionNameProblem("Vorn meter").isEmpty());
}

TEST(IniFormat, NamesMatchWithoutAsciiCaseOnly)
{
    EXPECT_TRUE(NamesEqual("Vorn meter", "VORN METER"));
    EXPECT_TRUE(NamesEqual("ch1filename", "CH1FileName"));
    EXPECT_FALSE(NamesEqual("CH1", "CH10"));
    EXPECT_FALSE(NamesEqual("Vorn meter", "Vorn  meter"));
    // UTF-8 bytes compare exactly: "É" (C3 89) and "é" (C3 A9) are different names, and a
    // Latin-1 case fold must not make C3 equal E3.
    EXPECT_FALSE(NamesEqual("\xC3\x89", "\xC3\xA9"));
    EXPECT_FALSE(NamesEqual("\xC3\x81", "\xE3\x81"));
}

TEST(IniFormat, SplitLinesHandlesCrLfLfAndAMissingLastEnd)
{
    const QByteArray content = "a\r\nb\n\r\nlast";
    const QList<TLine> lines = SplitLines(content);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(content.sliced(lines[0].Begin, lines[0].TextEnd - lines[0].Begin), "a");
    EXPECT_EQ(lines[0].End, 3);
    EXPECT_EQ(content.sliced(lines[1].Begin, lines[1].TextEnd - lines[1].Begin), "b");
    EXPECT_EQ(lines[1].End, 5);
    EXPECT_EQ(lines[2].TextEnd, lines[2].Begin);
    EXPECT_EQ(content.sliced(lines[3].Begin, lines[3].TextEnd - lines[3].Begin), "last");
    EXPECT_EQ(lines[3].End, content.size());
    EXPECT_TRUE(SplitLines("").isEmpty());
    EXPECT_EQ(SplitLines("x\r\n").size(), 1);
}

TEST(IniFormat, ParseLineKinds)
{
    struct TCase {
        QByteArray Text;
        TLineKind Kind;
        QByteArray Name;
        QByteArray RawValue;
    };
    const TCase cases[] = {
        {"", TLineKind::Blank, "", ""},
        {" \t ", TLineKind::Blank, "", ""},
        {"; Interval=5", TLineKind::Comment, "", ""},
        {"  ;x", TLineKind::Comment, "", ""},
        {"[Vorn meter]", TLineKind::Section, "Vorn meter", ""},
        {"  [ Vorn meter ]  ; note", TLineKind::Section, "Vorn meter", ""},
        {"[a]b]", TLineKind::Section, "a]b", ""},
        {"[unclosed", TLineKind::Other, "", ""},
        {"Interval=5", TLineKind::Key, "Interval", "5"},
        {"  Interval  =  5  ", TLineKind::Key, "Interval", "  5  "},
        {"Key==x", TLineKind::Key, "Key", "=x"},
        {"Key=", TLineKind::Key, "Key", ""},
        {"=5", TLineKind::Other, "", ""},
        {"just text", TLineKind::Other, "", ""},
        {"#Key=1", TLineKind::Key, "#Key", "1"},
    };
    for (const TCase& c : cases) {
        const TParsedLine parsed = ParseLine(c.Text);
        EXPECT_EQ(parsed.Kind, c.Kind) << "line: [" << c.Text.constData() << "]";
        EXPECT_EQ(parsed.Name.toByteArray(), c.Name) << "line: [" << c.Text.constData() << "]";
        EXPECT_EQ(parsed.RawValue.toByteArray(), c.RawValue) << "line: [" << c.Text.constData() << "]";
    }
    EXPECT_EQ(ParseLine("  Key =  5 ").ValueBegin, 9);
    EXPECT_EQ(ParseLine("Key=  ").ValueBegin, 6);
}

TEST(IniFormat, FindRawValueLooksOnlyInTheFirstSectionOfTheName)
{
    const QByteArray content = "Key=before any section\r\n"
                               "[Other]\r\nKey=other\r\n"
                               "[vorn METER]\r\nkey=first\r\nKEY=second\r\n"
                               "[Vorn meter]\r\nLate=1\r\n";
    EXPECT_EQ(FindRawValue(content, "Vorn meter", "Key"), QByteArray("first"));
    EXPECT_EQ(FindRawValue(content, "Other", "key"), QByteArray("other"));
    EXPECT_EQ(FindRawValue(content, "Vorn meter", "Late"), std::nullopt);
    EXPECT_EQ(FindRawValue(content, "Missing", "Key"), std::nullopt);
    EXPECT_EQ(FindRawValue("\xEF\xBB\xBF[Vorn meter]\nKey=bom\n", "Vorn meter", "Key"), QByteArray("bom"));
}

TEST(IniFormat, WithValueEditsOnlyTheOneLine)
{
    struct TCase {
        const char* What;
        QByteArray Before;
        QByteArray Key;
        QByteArray ValueText;
        QByteArray After;
    };
    const TCase cases[] = {
        {"replace keeps key spelling, blanks and line end", "[VORN METER]\r\n  interval =  5  \r\nX=1\r\n", "Interval",
         "10", "[VORN METER]\r\n  interval =  10\r\nX=1\r\n"},
        {"replace in an LF file keeps LF", "[Vorn meter]\nA=1\nB=2\n", "A", "7", "[Vorn meter]\nA=7\nB=2\n"},
        {"replace the first of two", "[Vorn meter]\r\nA=1\r\nA=2\r\n", "a", "3", "[Vorn meter]\r\nA=3\r\nA=2\r\n"},
        {"replace an empty value", "[Vorn meter]\r\nA=\r\n", "A", "x", "[Vorn meter]\r\nA=x\r\n"},
        {"replace on a last line without line end", "[Vorn meter]\r\nA=1", "A", "22", "[Vorn meter]\r\nA=22"},
        {"new key after the last non-blank line, before blanks and the next section",
         "[Vorn meter]\r\nA=1\r\n; note\r\n\r\n  \r\n[Ports]\r\nCOM1=/dev/x\r\n", "B", "2",
         "[Vorn meter]\r\nA=1\r\n; note\r\nB=2\r\n\r\n  \r\n[Ports]\r\nCOM1=/dev/x\r\n"},
        {"new key in an empty section goes right below its header", "[Vorn meter]\r\n\r\n[Ports]\r\n", "A", "1",
         "[Vorn meter]\r\nA=1\r\n\r\n[Ports]\r\n"},
        {"new key at the end of a file without last line end", "[Vorn meter]\nA=1", "B", "2",
         "[Vorn meter]\nA=1\r\nB=2\r\n"},
        {"new key goes into the first section of the name", "[Vorn meter]\r\nA=1\r\n[vorn meter]\r\nB=1\r\n", "B", "5",
         "[Vorn meter]\r\nA=1\r\nB=5\r\n[vorn meter]\r\nB=1\r\n"},
        {"new section at the end", "; top\r\n[Ports]\r\nCOM1=/dev/x\r\n", "A", "1",
         "; top\r\n[Ports]\r\nCOM1=/dev/x\r\n[Vorn meter]\r\nA=1\r\n"},
        {"new section after a last line without end", "[Ports]\nCOM1=/dev/x", "A", "1",
         "[Ports]\nCOM1=/dev/x\r\n[Vorn meter]\r\nA=1\r\n"},
        {"first write to an empty file", "", "Interval", "10", "[Vorn meter]\r\nInterval=10\r\n"},
        {"a key line before any section does not count", "A=1\r\n", "A", "2", "A=1\r\n[Vorn meter]\r\nA=2\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[Vorn meter]\r\nA=1\r\n", "A", "2",
         "\xEF\xBB\xBF[Vorn meter]\r\nA=2\r\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(WithValue(c.Before, "Vorn meter", c.Key, c.ValueText), c.After) << c.What;
        // What was written reads back.
        const QByteArray raw = FindRawValue(c.After, "Vorn meter", c.Key).value_or("<missing>");
        EXPECT_EQ(TrimBlanks(raw).toByteArray(), c.ValueText) << c.What;
    }
}
