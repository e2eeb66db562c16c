#pragma once
// Makes a file or folder read-only for this process, also when the tests run as root (who ignores
// permission bits): the immutable attribute (chattr +i), else, for a user other than root, the
// permission bits. Undone by Undo() and at destruction.

#include <QFile>
#include <QString>
#include <string>

class TReadOnly {
public:
    // Empty on success, else why it could not be done (for GTEST_SKIP).
    std::string Make(const QString& path);
    void Undo();
    ~TReadOnly() { Undo(); }

private:
    QString FPath;
    bool FImmutable = false;
    bool FChmodded = false;
    QFile::Permissions FPermissions;
};

// Sets or clears the immutable attribute of path; empty on success, else why not.
std::string SetImmutable(const QString& path, bool on);
