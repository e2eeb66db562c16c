#pragma once
// The texts of a lost port and of its return: the log's comment lines, the status line, the tray
// icon's messages and tip. Each says which COM name and which device it means.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// "# COM1 (/dev/ttyUSB0) lost at 2024/05/01 13:05:09, waiting for the device": a comment line,
// so readers of the log skip it as they skip the connection header.
QByteArray PortLostLogLine(const QByteArray& portName, const QByteArray& device, const QDateTime& time);
// "# COM1 (/dev/ttyUSB0) back at 2024/05/01 13:06:10".
QByteArray PortBackLogLine(const QByteArray& portName, const QByteArray& device, const QDateTime& time);

// "COM1 (/dev/ttyUSB0) との接続が切れました。機器を待っています。" (the status line puts the time in
// front, the tray message shows it as it is).
QString PortLostText(const QByteArray& portName, const QByteArray& device);
// "COM1 (/dev/ttyUSB0) に再接続しました。"
QString PortBackText(const QByteArray& portName, const QByteArray& device);

// The status line's short forms, which fit the narrow window (a by-id path, or even a time in
// front, does not): the COM name and the state; the whole text, with the time and the device
// path, goes into the line's tool tip.
// "COM1 切断・機器待ち": the port was lost, the device is waited for.
QString PortLostStatusText(const QByteArray& portName);
// "COM1 接続失敗・機器待ち": going online at start failed, the device is waited for.
QString StartWaitingStatusText(const QByteArray& portName);
// "COM1 (/dev/ttyUSB0) でオンラインになりました。": online after going online at start had failed.
QString OnlineAfterWaitingText(const QByteArray& portName, const QByteArray& device);
// "オフラインにしました。": the waiting ended by the button.
QString WaitingEndedText();

// A measurement as the tray icon's tip shows it: "[12:00:05] CH1 21.5 ℃  CH2 22.0 ℃"; a field that
// is no number is shown as it came, empty fields are left out.
QString TrayReadingText(const QString& time, const QByteArray& reply);

// What the tray icon's tip says below its first line "Vorn meter".
struct TTrayState {
    enum TKind { Offline, Online, Lost, Waiting };
    TKind Kind = Offline;
    QString Reading; // Online: the last measurement (TrayReadingText; empty before the first)
    QString Since;   // Lost: the time the port was lost, "hh:mm:ss"

    bool operator==(const TTrayState&) const = default;
};
// The link's state in words, one or two lines separated by LF: "オフライン", "オンライン",
// "接続が切れました (13:05:09)\n機器を待っています", "オンラインに失敗しました。機器を待っています".
QString LinkStateWords(const TTrayState& state);
// "Vorn meter" and one or two lines of state, separated by LF (the reading in place of
// "オンライン" once there is one); a reading longer than 80
// characters is cut there and ends in "…".
QString TrayTipText(const TTrayState& state);
// Whether the icon shows that logging has stopped (offline, lost, waiting).
bool TrayShowsStopped(TTrayState::TKind kind);
