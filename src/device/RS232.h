#pragma once
// TRS232: a small synchronous wrapper around one serial port, opened by the names COM1 to COM9.
//
// It forces 8 data bits, no parity and one stop bit at 4800 or 9600 baud, sends command texts in
// one write, reads single bytes and LF-ended lines one byte per system read, and tells how many
// received bytes wait. It knows nothing of the instrument. Failures come back as results (false,
// the empty text, the zero byte, 0); it throws nothing and shows nothing.
//
// Every read is bounded by ReadTimeoutMs, and a hang-up (the adapter pulled out) is remembered:
// after it every operation returns its failure result at once, without waiting or spinning, until
// Close. On Linux the device is a character device under /dev; which one COMn means is decided by
// the port map (SetPortMap), by default /dev/ttyS0 to /dev/ttyS8.

#include <QByteArray>
#include <functional>

#ifdef _WIN32
#include <windows.h>
using TPortHandle = HANDLE;
using TLineSettings = DCB;
#else
#include <termios.h>
using TPortHandle = int;
using TLineSettings = struct termios;
#endif

class TRS232 {
public:
    // The time one read of a byte waits for it, in milliseconds. The instrument answers within
    // milliseconds and a byte takes about 1 ms at 9600 baud, so a quarter of a second means
    // silence, yet is short enough that a silent instrument never makes the program feel hung.
    static constexpr int ReadTimeoutMs = 250;
    // The most bytes ReadLine reads for one line, CR bytes and the closing LF counted: a stream
    // that never sends LF (or sends nothing but CR) ends a line after this many bytes, about a
    // second at 9600 baud. The instrument's replies are a few dozen bytes.
    static constexpr int MaxLineLength = 1024;
    // The longest time one ReadLine takes, in milliseconds: bytes that trickle in, each within
    // ReadTimeoutMs of the last, end the line when this time is up. 1024 bytes at 9600 baud take
    // about 1.1 s, so no line that fits MaxLineLength is cut by it on a healthy line.
    static constexpr int MaxLineTimeMs = 2000;
    // How long one write may wait for room in the driver's queue (a port held back by flow
    // control), in milliseconds. 1024 bytes take about 1.1 s at 9600 baud.
    static constexpr int WriteTimeoutMs = 2000;

    // Maps a port name COM1..COM9 to the device to open.
    using TPortMap = std::function<QByteArray(const QByteArray& portName)>;

    TRS232() = default;
    ~TRS232();
    TRS232(const TRS232&) = delete;
    TRS232& operator=(const TRS232&) = delete;

    // SetPortName then SetBaudRate. Takes effect at the next Open; an open port is not touched.
    void Setup(const QByteArray& portName, int baudRate);
    // COM1..COM9 (case-insensitive "com" prefix, stored upper-cased); any other name gives "COM1".
    void SetPortName(const QByteArray& portName);
    // 4800 or 9600; any other rate gives 9600.
    void SetBaudRate(int baudRate);
    // Where COMn points. Without a map, COMn opens /dev/ttyS(n-1).
    void SetPortMap(TPortMap portMap) { FPortMap = std::move(portMap); }

    // Opens the mapped device for exclusive use and sets the line. False when already open (the
    // open port is untouched), before Setup has chosen a port name and rate (LastOpenError
    // ENOENT or EINVAL; no device is touched), when the device cannot be opened or is held by
    // another program, or when it refuses the settings; the object then stays closed, holds no
    // descriptor and leaves the device's exclusive flag clear for the next user.
    bool Open();
    // Releases the port. False when it was not open.
    bool Close();
    // Sends text (at most OutQueueSize bytes) in one write. False when closed, after a hang-up,
    // when the text is too long, or when the write fails or does not complete in WriteTimeoutMs.
    // The empty text puts nothing on the line and gives true.
    bool WriteStr(const QByteArray& text);
    // One reply line: ends at LF (not included) or when a read delivers nothing in
    // ReadTimeoutMs; CR bytes are dropped except as the first byte; the first byte belongs to
    // the line whatever it is, and a first LF is the whole line. Bounded whatever arrives: it
    // reads at most MaxLineLength bytes (CR bytes included) and returns within MaxLineTimeMs
    // (plus the one system read under way); the bytes after that stay waiting for the next read.
    QByteArray ReadLine();
    // One byte, or the zero byte when none arrived in ReadTimeoutMs (or the port is closed).
    char ReadChar();
    // Received bytes waiting to be read; 0 when closed or hung up.
    int InCount();
    // WriteStr(command), then ReadLine; the empty text without reading when the write fails.
    QByteArray Query(const QByteArray& command);

    // What the last failed Open was told by the system (errno), 0 after success.
    int LastOpenError() const noexcept { return FLastOpenError; }
    // The device that COMn means under the current map; empty before a port name is set.
    QByteArray DevicePath() const;
    // True once the far side has gone (read gave EIO or end of file, poll reported POLLHUP).
    bool HungUp() const noexcept { return FHungUp; }
    // Looks, without reading or waiting, whether the far side has gone while nobody talks to it
    // (an adapter pulled out between two measurements); remembers it as HungUp. Bytes waiting
    // stay waiting. False when closed.
    bool CheckHangUp();

    // Read directly by the program, as the fields they are.
    TPortHandle FHandle{};
    QByteArray FPortName;
    bool FOpened = false;
    int FBaudRate = 0;
    TLineSettings FDCB{};

private:
    // Waits for one byte at most timeoutMs; true and the byte when one came.
    bool ReadByte(char& byte, int timeoutMs = ReadTimeoutMs);

    TPortMap FPortMap;
    bool FHungUp = false;
    int FLastOpenError = 0;
};
