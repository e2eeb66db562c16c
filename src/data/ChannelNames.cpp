#include "data/ChannelNames.h"

#include "data/IniFile.h"
#include "data/SettingsCheck.h"
#include "data/SettingsKeys.h"

#include <QStringDecoder>

namespace {

namespace Channels = Settings::Channels;

QString CodePointName(char32_t value)
{
    return QStringLiteral("U+") + QString::number(uint(value), 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

bool IsControl(char32_t value)
{
    return value <= 0x1F || (value >= 0x7F && value <= 0x9F);
}

} // namespace

QString TChannelNames::Label(int channel) const
{
    if (channel >= 1 && channel <= NamedChannels && !Names[std::size_t(channel - 1)].isEmpty())
        return Names[std::size_t(channel - 1)];
    return QStringLiteral("CH%1").arg(channel);
}

TChannelNamesRead ReadChannelNames(const TIniFile& iniFile)
{
    TChannelNamesRead read;
    for (int i = 0; i < NamedChannels; ++i) {
        const TSettingKey& key = Channels::Names[std::size_t(i)];
        const QByteArray bytes = iniFile.ReadString(Channels::Section, key.Name, key.StringDefault);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = QString(decoder.decode(bytes)).trimmed();
        const QString problem = decoder.hasError()
                                    ? QStringLiteral("UTF-8 ではありません。設定ファイルを UTF-8 で保存してください")
                                    : ChannelNameProblem(name);
        if (problem.isEmpty())
            read.Names.Names[std::size_t(i)] = name;
        else
            read.Problems << SettingsCheck::RefusedValueLine(Channels::Section, key.Name, bytes, problem);
    }
    return read;
}

TChannelNames LoadChannelNames(const TIniFile& iniFile)
{
    return ReadChannelNames(iniFile).Names;
}

void StoreChannelNames(TIniFile& iniFile, const TChannelNames& names)
{
    for (int i = 0; i < NamedChannels; ++i)
        iniFile.WriteString(Channels::Section, Channels::Names[std::size_t(i)].Name,
                            names.Names[std::size_t(i)].trimmed().toUtf8());
}

QString ChannelNameProblem(const QString& name)
{
    const QString trimmed = name.trimmed();
    qsizetype count = 0;
    for (qsizetype i = 0; i < trimmed.size(); ++i, ++count) {
        char32_t value = trimmed[i].unicode();
        if (trimmed[i].isHighSurrogate() && i + 1 < trimmed.size() && trimmed[i + 1].isLowSurrogate()) {
            value = QChar::surrogateToUcs4(trimmed[i], trimmed[i + 1]);
            ++i;
        } else if (trimmed[i].isSurrogate())
            return QStringLiteral("名前に使えない文字 %1 があります (%2 文字目)")
                .arg(CodePointName(value))
                .arg(count + 1);
        if (IsControl(value))
            return QStringLiteral("名前に制御文字 %1 があります (%2 文字目)").arg(CodePointName(value)).arg(count + 1);
    }
    if (count > MaxChannelNameLength)
        return QStringLiteral("名前が長すぎます: %1 文字 (%2 文字まで)").arg(count).arg(MaxChannelNameLength);
    return {};
}
