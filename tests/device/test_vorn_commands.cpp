// The instrument's reply rules.
#include "device/VornCommands.h"
#include "support/LocaleScope.h"
#include "support/Printers.h"

#include <QLocale>
#include <gtest/gtest.h>
#include <limits>

// Comparing in hex makes the last byte visible: each command closes with 0d, a CR, and LoneCR is
// that byte with nothing before it.
TEST(VornCommands, CommandBytes)
{
    EXPECT_EQ(VornCommand::LoneCR.toHex(), "0d");
    EXPECT_EQ(VornCommand::Version.toHex(), "564552530d");
    EXPECT_EQ(VornCommand::Digital.toHex(), "444947490d");
    EXPECT_EQ(VornCommand::SwitchOn.toHex(), "53574f4e0d");
    EXPECT_EQ(VornCommand::SwitchOff.toHex(), "53574f460d");
    EXPECT_EQ(VornCommand::Analog.toHex(), "414e414c0d");
    EXPECT_EQ(VornCommand::Status.toHex(), "535441540d");
    EXPECT_EQ(VornCommand::Temperature.toHex(), "54454d500d");
}

// Each row holds the version line, the model adopted so far and the model expected. In "VORN-TM 2
// Ver1.20" eight characters precede the digit, so the character at index 8 decides, and 2 replaces
// the current 1. The letter 'A' gives 65 - 48 = 17.
TEST(VornCommands, ModelDigitIsTheNinthCharacter)
{
    const std::tuple<QByteArray, int, int> cases[] = {
        {"VORN-TM 1 Ver1.20", 0, 1},
        {"VORN-TM 2 Ver1.20", 1, 2},
        {"12345678A", 1, 'A' - '0'}, // not a digit: its code minus 48, adopted like any other
        {"12345678", 2, 2},          // too short: the model adopted so far stays
        {"", 1, 1},
    };
    for (const auto& [line, current, model] : cases)
        EXPECT_EQ(ModelFromVersionLine(line, current), model) << line.constData();
}

// The match is a case-sensitive search anywhere in the line, so "CONNECTED" counts as on through
// its second and third letters, while "O N" does not because the two letters must be adjacent.
TEST(VornCommands, StatusIsOnWhenItHoldsCapitalON)
{
    const std::pair<QByteArray, bool> cases[] = {
        {"DIGI,ON", true}, {"CONNECTED", true}, {"ON", true}, {"DIGI,OFF", false},
        {"on", false},     {"On", false},       {"", false},  {"O N", false},
    };
    for (const auto& [line, on] : cases)
        EXPECT_EQ(StatusLineIsOn(line), on) << line.constData();
}

// Fields are numbered from 1 and keep their blanks. A field that is absent and one that is empty
// both come back as "", so the result alone does not tell them apart. Field 4 of "a,b,c,d,e" stops
// at the next comma instead of running to the end.
TEST(VornCommands, ChannelFieldsAreTakenAsTheyStand)
{
    const QByteArray four = "23.5, 24.0,22.1 ,25.3";
    EXPECT_EQ(ChannelField(four, 1), "23.5");
    EXPECT_EQ(ChannelField(four, 2), " 24.0");
    EXPECT_EQ(ChannelField(four, 3), "22.1 ");
    EXPECT_EQ(ChannelField(four, 4), "25.3");
    EXPECT_EQ(ChannelField("1,2,3", 4), "");
    EXPECT_EQ(ChannelField("21.0", 1), "21.0");
    EXPECT_EQ(ChannelField("21.0", 2), "");
    EXPECT_EQ(ChannelField("", 1), "");
    EXPECT_EQ(ChannelField("1,,3,", 2), "");
    EXPECT_EQ(ChannelField("1,,3,", 4), "");
    EXPECT_EQ(ChannelField("a,b,c,d,e", 4), "d");
}

// Without a comma the whole text is the answer; a trailing comma leaves an empty one.
TEST(VornCommands, SwitchingReadsTheTextAfterTheLastComma)
{
    EXPECT_EQ(TextAfterLastComma("1,2,3"), "3");
    EXPECT_EQ(TextAfterLastComma("21.5"), "21.5");
    EXPECT_EQ(TextAfterLastComma("1,2,"), "");
    EXPECT_EQ(TextAfterLastComma(""), "");
}

namespace {

// Kept apart from the test so that the same table can run under two locales. Spaces around a
// number are accepted but a tab is not. The word "inf" is refused, yet a number too large for a
// double, such as 1e999, parses to infinity, and one too small parses to 0.
void ExpectReplyNumbers()
{
    const std::pair<QByteArray, std::optional<double>> cases[] = {
        {"25.3", 25.3},
        {" -4.5 ", -4.5},
        {"+7", 7.0},
        {"1e2", 100.0},
        {"2.5E-1", 0.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"0", 0.0},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"25,3", std::nullopt},
        {"abc", std::nullopt},
        {"1e", std::nullopt},
        {"--1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"\t1", std::nullopt},
        {"1 2", std::nullopt},
        {".", std::nullopt},
        {"nan", std::nullopt},
        {"inf", std::nullopt},
        {"0x10", std::nullopt},
        {"1e999", std::numeric_limits<double>::infinity()},
        {" -1E+999 ", -std::numeric_limits<double>::infinity()},
        {"1e-999", 0.0},
        {"1 ", 1.0},
        {"1\t", std::nullopt},
    };
    for (const auto& [text, value] : cases) {
        const auto parsed = ParseReplyNumber(text);
        // Stops the table on a mismatch, so the dereference of parsed below is reached only when
        // it holds a value.
        ASSERT_EQ(parsed.has_value(), value.has_value()) << '"' << text.constData() << '"';
        if (value) {
            // Allows a few units in the last place; equal infinities also pass.
            EXPECT_DOUBLE_EQ(*parsed, *value) << text.constData();
        }
    }
}

} // namespace

TEST(VornCommands, ReplyNumbersUseADotWhateverTheLocale)
{
    ExpectReplyNumbers();

    // The same replies under a locale whose decimal separator is a comma.
    const TLocaleScope german(QLocale(QLocale::German, QLocale::Germany), "de_DE.UTF-8");
    // The first pass has already run by now, so a skip leaves out only the comma locale.
    if (!german.Active())
        GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (Debian package locales-all)";
    // Runs while the scope object is alive. A parser that followed the locale would accept "25,3"
    // and fail here.
    ExpectReplyNumbers();
}
