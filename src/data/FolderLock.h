#pragma once
// TFolderLock: an advisory lock (flock) on a folder, held for the object's lifetime and released
// by the system if the process dies. Folders are locked rather than files beside what they guard:
// a file that is replaced by a rename cannot carry a lock, and a lock file would be left behind.
//
// The wait is bounded: the lock is tried again every few milliseconds until `wait` has passed
// (flock itself has no time-out). Holders keep it for milliseconds, so the wait normally ends at
// once; a holder that keeps it for the whole wait makes TimedOut() true.

#include <QString>
#include <chrono>

class TFolderLock {
public:
    // Opens the folder itself (a symbolic link is followed, as for any path) and locks it. A
    // folder that cannot be opened (it does not exist, or may not be read) is not locked.
    TFolderLock(const QString& folder, std::chrono::milliseconds wait);
    ~TFolderLock();
    TFolderLock(const TFolderLock&) = delete;
    TFolderLock& operator=(const TFolderLock&) = delete;

    // True while this object holds the lock.
    bool Held() const noexcept { return FHeld; }
    // True when another holder kept the lock for the whole wait.
    bool TimedOut() const noexcept { return FTimedOut; }

private:
    int FFd = -1;
    bool FHeld = false;
    bool FTimedOut = false;
};
