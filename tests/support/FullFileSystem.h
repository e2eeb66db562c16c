#pragma once
// A full disk for tests: a small file system of its own (tmpfs) mounted on a folder and filled to
// its last page, so that every write that needs room fails with ENOSPC, as on a full disk, while
// what is already in it stays readable. Mounting needs root (CAP_SYS_ADMIN), which the tests have
// in CI; elsewhere Mount says why not, for GTEST_SKIP.

#include <QString>
#include <string>

class TFullFileSystem {
public:
    TFullFileSystem() = default;
    ~TFullFileSystem(); // frees and unmounts
    TFullFileSystem(const TFullFileSystem&) = delete;
    TFullFileSystem& operator=(const TFullFileSystem&) = delete;

    // Mounts an empty file system of the given size on folder (an existing, empty folder). Empty
    // on success, else why not.
    std::string Mount(const QString& folder, qint64 bytes = 256 * 1024);
    // Fills what is left of it with a file of its own ("filler"): from then on a new file, or a
    // file that grows by a page, cannot be written. Empty on success, else why not.
    std::string FillUp();
    // Removes the filler: there is room again.
    void Free();
    // Unmounts (at once when nothing holds it, else once the last file in it is closed).
    void Unmount();

private:
    QString FFolder;
};
