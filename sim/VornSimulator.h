// The simulated Vorn instrument on a pseudo-terminal, for tests (in-process) and the vorn-sim program.
//
// The simulator owns the master side of a pseudo-terminal; the program under test opens the slave
// path (SlavePath()) as it would open a serial port. A thread of the simulator reads the commands,
// records every byte with its time, and writes the answers that TVornDevice (VornDevice.h) gives.
//
// The line:
// - The terminal starts raw (no echo, no canonical mode, no CR/LF translation) at 9600 baud 8N1.
// - The simulator keeps a descriptor of its own on the slave open, so the program may open and close
//   the slave path as often as it likes (going online and offline) without the master seeing a
//   hang-up. Bytes written while nobody else has the slave open wait in the slave's input queue,
//   as bytes wait in a serial port's receive buffer.
// - Exclusive mode (TIOCEXCL) set by the program is kept by the terminal after the program closes
//   its descriptor, as the pseudo-terminal lives on; a process without CAP_SYS_ADMIN must clear it
//   (TIOCNXCL) before closing, or its next open fails with EBUSY.
// - Vanish (or VanishAfter) closes the master: the slave is hung up (poll reports POLLHUP, read gives
//   0 or EIO, write gives EIO) and its path disappears, as when a USB adapter is unplugged.
//
// All public methods are thread-safe.
#pragma once

#include "VornDevice.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TVornSimulator {
public:
    // Opens the pseudo-terminal and starts the thread. Throws std::system_error when the system
    // refuses a pseudo-terminal or a thread.
    explicit TVornSimulator(TSimOptions options = {});
    // Stops the thread and closes every descriptor (the master too, so a slave still open is hung up).
    ~TVornSimulator();
    TVornSimulator(const TVornSimulator&) = delete;
    TVornSimulator& operator=(const TVornSimulator&) = delete;

    // The slave's path (/dev/pts/N), openable by the program under test. Stays the same after vanishing.
    const std::string& SlavePath() const;

    // The next TEMP replies are these lines verbatim (each + CR LF, or CR with OmitLF), then the
    // drifting values again. Replaces any lines still pending.
    void ScriptTemperatureLines(std::vector<std::string> lines);
    // The next TEMP reply is these bytes and no line end, and nothing more: an instrument cut off
    // in the middle of its reply (see WaitForOutputWritten).
    void ScriptCutOffTemperatureReply(std::string bytes);
    // The status reply is this line verbatim from now on (an empty text gives an empty line).
    void SetStatusLine(std::string line);
    // The status reply follows the instrument's state again.
    void ClearStatusLine();

    // Writes bytes to the line after anything already queued, paced like replies when Paced.
    // Returns true once they are all in the pseudo-terminal's buffer (readable on the slave);
    // false when the line has vanished or they were not all taken within 2 s plus their pacing time
    // (nobody reads and the buffer is full); what was not taken then is still written later.
    bool SendUnsolicited(const std::string& bytes);

    // Waits until every byte queued so far (answers and unsolicited bytes) is in the
    // pseudo-terminal's buffer, readable on the slave; false when the time-out passed first or the
    // line vanished.
    bool WaitForOutputWritten(std::chrono::milliseconds timeout) const;

    // Closes the master now (see above); returns once it is closed. Commands are no longer received.
    void Vanish();
    // True once the master is closed (Vanish or VanishAfter).
    bool Vanished() const;

    struct TReceivedByte {
        unsigned char Byte;
        std::chrono::steady_clock::time_point Time; // when the simulator read it
    };
    // Every byte received since the start or the last ClearReceived, in order.
    std::vector<TReceivedByte> Received() const;
    // The same bytes as one string.
    std::string ReceivedBytes() const;

    struct TCommand {
        std::string Text;                                // the bytes before the CR, without it
        std::chrono::steady_clock::time_point FirstByte; // time of its first byte (of the CR for a lone CR)
        std::chrono::steady_clock::time_point End;       // time of its CR
    };
    // The complete (CR-ended) commands received since the start or the last ClearReceived, in order.
    std::vector<TCommand> Commands() const;
    // Waits until at least `count` commands are recorded; false when the time-out passed first.
    bool WaitForCommands(size_t count, std::chrono::milliseconds timeout) const;
    // Forgets the recorded bytes and commands. The instrument's state and a half-received command stay.
    void ClearReceived();

    // True while some other descriptor (the program's) has the slave path open. Opens and closes are
    // learnt asynchronously (inotify on the slave path), a moment after they happen.
    bool SlaveOpen() const;
    // Waits until SlaveOpen() equals `open`; false when the time-out passed first.
    bool WaitForSlaveOpen(bool open, std::chrono::milliseconds timeout) const;

    // Called on the simulator's thread after each complete command, with the bytes it answered
    // (empty for none; "<stream>" when it started the endless stream). Must not call back into the
    // simulator. For vorn-sim's trace.
    using TCommandObserver = std::function<void(const TCommand& command, const std::string& answer)>;
    void SetCommandObserver(TCommandObserver observer);

    // The instrument's state: output mode ("DIGI") and the switch ("SWON").
    bool DigitalMode() const;
    bool SwitchOn() const;

private:
    void Run();
    void HandleInput(std::chrono::steady_clock::time_point now, std::vector<std::pair<TCommand, std::string>>& done);
    void WriteDue(std::chrono::steady_clock::time_point now);
    void CloseMaster();
    void HandleSlaveEvents();
    void Wake() const;
    void CloseDescriptors();

    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged; // commands, written bytes, slave opens, vanishing
    TVornDevice FDevice;
    std::string FSlavePath;
    int FMaster = -1;
    int FSlave = -1;    // our own descriptor on the slave: keeps the terminal up between opens
    int FWatch = -1;    // inotify descriptor watching the slave path for opens and closes (-1: none)
    int FWakeRead = -1; // self-pipe: wakes the thread for new output, vanishing and stopping
    int FWakeWrite = -1;
    bool FStop = false;
    bool FVanishRequested = false;
    bool FVanished = false;

    // Recording.
    std::vector<TReceivedByte> FReceived;
    std::vector<TCommand> FCommands;
    // Parsing: the command being received.
    std::string FPartial;
    std::chrono::steady_clock::time_point FPartialStart;
    long FCommandCount = 0; // complete commands since the start, for VanishAfter

    // Output.
    std::string FOutput;                  // queued answers and unsolicited bytes, not yet written
    unsigned long long FQueuedTotal = 0;  // bytes ever queued in FOutput
    unsigned long long FWrittenTotal = 0; // bytes of FOutput ever written
    bool FStreaming = false;
    std::string FStreamBuffer;   // the endless stream's piece being written
    bool FOutputBlocked = false; // the last write found the terminal's buffer full: wait for POLLOUT
    bool FPaceIdle = true;       // pacing: no burst under way; the next byte starts one
    std::chrono::steady_clock::time_point FPaceStart; // pacing: when the current burst began
    unsigned long long FPaceSent = 0;                 // bytes written since FPaceStart

    int FOthersOpen = 0; // opens of the slave path by others, minus their closes
    TCommandObserver FObserver;

    std::thread FThread; // last: started when everything above is ready
};

// Time one byte takes on the line at 9600 baud with 8N1 framing (10 bits).
inline constexpr std::chrono::nanoseconds VornByteTime{1'041'667};
