// The parts of TRS232 that do not depend on the operating system: name and rate rules, line
// framing and the query. The system calls are in RS232_posix.cpp (and a Windows variant would sit
// beside it).
#include "device/RS232.h"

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
    const QByteArray name = FPortName.isEmpty() ? QByteArrayLiteral("COM1") : FPortName;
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
    QByteArray line;
    char byte = 0;
    if (!ReadByte(byte))
        return line;
    // The first byte belongs to the line whatever it is; a first LF is the whole line.
    line.append(byte);
    if (byte == '\n')
        return line;
    while (line.size() < MaxLineLength && ReadByte(byte)) {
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
