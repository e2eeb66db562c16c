#pragma once
// TPtyPeer: the far end of a pseudo-terminal, for tests that feed a serial port exact bytes.
// The port under test opens SlavePath(); the test writes and reads on the master side.

#include <QByteArray>
#include <string>

class TPtyPeer {
public:
    TPtyPeer();  // opens a raw pseudo-terminal; fails the test when the system has none
    ~TPtyPeer(); // closes the master

    const std::string& SlavePath() const { return FSlavePath; }
    int MasterFd() const { return FMaster; }

    void Write(const QByteArray& bytes);
    // Everything that arrives within timeoutMs of quiet.
    QByteArray ReadAvailable(int quietMs = 50);
    // Closes the master, as when a USB adapter is pulled out.
    void Hangup();

private:
    int FMaster = -1;
    std::string FSlavePath;
};
