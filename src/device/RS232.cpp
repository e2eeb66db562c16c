// The parts of TRS232 that do not depend on the operating system: name and rate rules, line
// framing and the query. The system calls are in RS232_posix.cpp (and a Windows variant would sit
// beside it).
#include "device/RS232.h"

#include <algorithm>
#include <chrono>

void TRS232::Setup(const QByteArray& portName, int baudRate)
{
    SetPortName(portName);
    SetBaudRate(baudRate);
}

void TRS232::SetPortName(const QByteArray& portName)
{
    const bool valid =
        portName.size() == 4 && portName.left(3).toUpper() == "COM" && portName.at(3) >= '1' && portName.at(3) <= '9';
    FPortName = valid ? portName.toUpper() : QByteArrayLiteral("COM1");
}

void TRS232::SetBaudRate(int baudRate)
{
    FBaudRate = (baudRate == 4800 || baudRate == 9600) ? baudRate : 9600;
}

QByteArray TRS232::DevicePath() const
{
    if (FPortName.isEmpty())
        return {};
    const QByteArray& name = FPortName;
    if (FPortMap) {
        const QByteArray mapped = FPortMap(name);
        if (!mapped.isEmpty())
            return mapped;
    }
    const int index = name.at(3) - '1';
    return "/dev/ttyS" + QByteArray::number(index);
}

char TRS232::ReadChar()
{
    char byte = 0;
    return ReadByte(byte) ? byte : '\0';
}

QByteArray TRS232::ReadLine()
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(MaxLineTimeMs);
    QByteArray line;
    char byte = 0;
    if (!ReadByte(byte))
        return line;
    // The first byte belongs to the line whatever it is; a first LF is the whole line.
    line.append(byte);
    if (byte == '\n')
        return line;
    // Every byte read counts, dropped CR bytes too, so neither a stream of CR bytes nor a slow
    // trickle can hold the caller beyond the bounds.
    for (int read = 1; read < MaxLineLength; ++read) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !ReadByte(byte, static_cast<int>(std::min<long long>(left, ReadTimeoutMs))))
            break;
        if (byte == '\n')
            break;
        if (byte != '\r')
            line.append(byte);
    }
    return line;
}

QByteArray TRS232::Query(const QByteArray& command)
{
    if (!WriteStr(command))
        return {};
    return ReadLine();
}
