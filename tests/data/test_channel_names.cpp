// The channels' names in the settings file: the labels, the round trip (also Japanese, also in a
// UTF-16 file), the names refused with the reason, and bad values that read as no name.
#include "data/ChannelNames.h"
#include "data/IniEncoding.h"
#include "data/IniFile.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

namespace {

class ChannelNamesTest : public ::testing::Test {
protected:
    QTemporaryDir Dir;
    QString Path() const { return Dir.filePath(QStringLiteral("vornmeter.ini")); }
};

} // namespace

TEST_F(ChannelNamesTest, WithoutNamesEveryChannelIsCalledAsBeforeAndTheFileIsNotTouched)
{
    WriteWholeFile(Path(), "[Vorn meter]\r\nInterval=5\r\n");
    const TChannelNames names = LoadChannelNames(TIniFile(Path()));
    EXPECT_EQ(names, TChannelNames{});
    for (int channel = 1; channel <= NamedChannels; ++channel)
        EXPECT_EQ(names.Label(channel), QStringLiteral("CH%1").arg(channel));
    EXPECT_EQ(ReadWholeFile(Path()), "[Vorn meter]\r\nInterval=5\r\n");
    // A missing file reads the same.
    EXPECT_EQ(LoadChannelNames(TIniFile(Dir.filePath(QStringLiteral("none.ini")))), TChannelNames{});
}

TEST_F(ChannelNamesTest, NamesRoundTripTrimmedInUtf8AndUtf16Files)
{
    const TChannelNames typed{
        {QStringLiteral("  温室 "), QString(), QStringLiteral("外気 \"北\\側\""), QStringLiteral("😀 ℃ ; = [x]")}};
    const TChannelNames expected{
        {QStringLiteral("温室"), QString(), QStringLiteral("外気 \"北\\側\""), QStringLiteral("😀 ℃ ; = [x]")}};
    const struct {
        const char* Case;
        std::optional<IniEncoding::TEncoding> Utf16;
    } files[] = {{"UTF-8", std::nullopt},
                 {"UTF-16LE", IniEncoding::TEncoding::Utf16LE},
                 {"UTF-16BE", IniEncoding::TEncoding::Utf16BE}};
    for (const auto& file : files) {
        SCOPED_TRACE(file.Case);
        const QByteArray before = "[Vorn meter]\r\nCH1MsgA=外の気温\r\n";
        WriteWholeFile(Path(), file.Utf16 ? IniEncoding::Encode(*file.Utf16, before).value() : before);
        TIniFile ini(Path());
        StoreChannelNames(ini, typed);
        EXPECT_EQ(LoadChannelNames(ini), expected);
        EXPECT_EQ(LoadChannelNames(ini).Label(1), "温室");
        EXPECT_EQ(LoadChannelNames(ini).Label(2), "CH2");
        const IniEncoding::TDecoded written = IniEncoding::Decode(ReadWholeFile(Path()));
        EXPECT_EQ(written.Encoding, file.Utf16.value_or(IniEncoding::TEncoding::Bytes));
        EXPECT_TRUE(written.Text.contains("[Channels]\r\nName1=温室\r\nName2=\r\n")) << written.Text.constData();
        EXPECT_TRUE(written.Text.startsWith(before)) << "the other settings stay";
    }
}

TEST_F(ChannelNamesTest, NamesThatCannotBeUsedAreRefusedWithTheReason)
{
    const QString longest(MaxChannelNameLength, QChar(0x6E29)); // 温 x 32
    const struct {
        QString Name;
        const char* Problem; // "" when the name can be used
    } cases[] = {
        {QString(), ""},
        {QStringLiteral("   "), ""},
        {longest, ""},
        {QStringLiteral("  ") + longest + QStringLiteral(" "), ""}, // the blanks around do not count
        {QStringLiteral("😀").repeated(MaxChannelNameLength), ""},   // 32 characters in 64 UTF-16 units
        {longest + QStringLiteral("x"), "名前が長すぎます: 33 文字 (32 文字まで)"},
        {QStringLiteral("温\t室"), "名前に制御文字 U+0009 があります (2 文字目)"},
        {QStringLiteral("😀a\x7F"), "名前に制御文字 U+007F があります (3 文字目)"},
        {QStringLiteral("a") + QChar(0x85) + QStringLiteral("b"), "名前に制御文字 U+0085 があります (2 文字目)"},
        {QStringLiteral("a\nb"), "名前に制御文字 U+000A があります (2 文字目)"},
        {QStringLiteral("a") + QChar(0xDC00), "名前に使えない文字 U+DC00 があります (2 文字目)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name.toStdString());
        EXPECT_EQ(ChannelNameProblem(c.Name), QString::fromUtf8(c.Problem));
    }
}

TEST_F(ChannelNamesTest, ABadValueInTheFileReadsAsNoNameAndIsSaidWithItsReason)
{
    WriteWholeFile(Path(), "[Channels]\r\nName1=\xE6\xB8\r\nName2=a\tb\r\nName3=" + QByteArray(33, 'x')
                               + "\r\nName4=  外気  \r\n");
    const TChannelNamesRead read = ReadChannelNames(TIniFile(Path()));
    const TChannelNames& names = read.Names;
    EXPECT_EQ(names, (TChannelNames{{QString(), QString(), QString(), QStringLiteral("外気")}}));
    EXPECT_EQ(names.Label(1), "CH1");
    EXPECT_EQ(names.Label(4), "外気");
    EXPECT_EQ(LoadChannelNames(TIniFile(Path())), names);
    const QStringList expected = {
        QStringLiteral("設定ファイルの [Channels] Name1=\uFFFD\uFFFD を使えません: UTF-8 ではありません。"
                       "設定ファイルを UTF-8 で保存してください"),
        QStringLiteral(
            "設定ファイルの [Channels] Name2=a\tb を使えません: 名前に制御文字 U+0009 があります (2 文字目)"),
        QStringLiteral("設定ファイルの [Channels] Name3=") + QString(33, 'x')
            + QStringLiteral(" を使えません: 名前が長すぎます: 33 文字 (32 文字まで)"),
    };
    EXPECT_EQ(read.Problems, expected);
    // Good names, or none: nothing to say.
    WriteWholeFile(Path(), "[Channels]\r\nName1=温室\r\nName2=\r\n");
    EXPECT_TRUE(ReadChannelNames(TIniFile(Path())).Problems.isEmpty());
}
