#include "logger/PortLostTexts.h"

#include "device/VornCommands.h"

#include <QStringList>

namespace {

QByteArray Stamp(const QDateTime& time)
{
    return time.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1();
}

QString PortAndDevice(const QByteArray& portName, const QByteArray& device)
{
    return QString::fromUtf8(portName) + QStringLiteral(" (") + QString::fromUtf8(device) + QLatin1Char(')');
}

} // namespace

QByteArray PortLostLogLine(const QByteArray& portName, const QByteArray& device, const QDateTime& time)
{
    return "# " + portName + " (" + device + ") lost at " + Stamp(time) + ", waiting for the device";
}

QByteArray PortBackLogLine(const QByteArray& portName, const QByteArray& device, const QDateTime& time)
{
    return "# " + portName + " (" + device + ") back at " + Stamp(time);
}

QString PortLostText(const QByteArray& portName, const QByteArray& device)
{
    return PortAndDevice(portName, device) + QStringLiteral(" との接続が切れました。機器を待っています。");
}

QString PortBackText(const QByteArray& portName, const QByteArray& device)
{
    return PortAndDevice(portName, device) + QStringLiteral(" に再接続しました。");
}

QString PortLostStatusText(const QByteArray& portName)
{
    return QString::fromUtf8(portName) + QStringLiteral(" 切断・機器待ち");
}

QString StartWaitingStatusText(const QByteArray& portName)
{
    return QString::fromUtf8(portName) + QStringLiteral(" 接続失敗・機器待ち");
}

QString OnlineAfterWaitingText(const QByteArray& portName, const QByteArray& device)
{
    return PortAndDevice(portName, device) + QStringLiteral(" でオンラインになりました。");
}

QString WaitingEndedText()
{
    return QStringLiteral("オフラインにしました。");
}

QString TrayReadingText(const QString& time, const QByteArray& reply)
{
    QStringList channels;
    for (int channel = 1; channel <= 4; ++channel) {
        const QByteArray field = ChannelField(reply, channel);
        if (field.trimmed().isEmpty())
            continue;
        const auto value = ParseReplyNumber(field);
        channels << QStringLiteral("CH%1 ").arg(channel)
                        + (value ? QString::fromUtf8(field.trimmed()) + QStringLiteral(" ℃")
                                 : QString::fromUtf8(field));
    }
    return QLatin1Char('[') + time + QStringLiteral("] ") + channels.join(QStringLiteral("  "));
}

bool TrayShowsStopped(TTrayState::TKind kind)
{
    return kind != TTrayState::Online;
}

QString LinkStateWords(const TTrayState& state)
{
    switch (state.Kind) {
    case TTrayState::Offline:
        return QStringLiteral("オフライン");
    case TTrayState::Online:
        return QStringLiteral("オンライン");
    case TTrayState::Lost:
        return QStringLiteral("接続が切れました (") + state.Since + QStringLiteral(")\n機器を待っています");
    case TTrayState::Waiting:
        return QStringLiteral("オンラインに失敗しました。機器を待っています");
    }
    return {};
}

QString TrayTipText(const TTrayState& state)
{
    const QString text = QStringLiteral("Vorn meter\n");
    if (state.Kind == TTrayState::Online && !state.Reading.isEmpty()) {
        // A tip is a glance: a reply as long as a line may be (a stream without LF) is cut short.
        constexpr qsizetype Longest = 80;
        return text + (state.Reading.size() > Longest ? state.Reading.left(Longest) + QChar(0x2026) : state.Reading);
    }
    return text + LinkStateWords(state);
}
