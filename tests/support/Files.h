#pragma once
// Whole files read and written by tests.

#include <QByteArray>
#include <QString>

// The file's whole content, or "<unreadable>" when it cannot be opened for reading (missing, a
// folder, no permission): a file that is not there never compares equal to an empty one.
QByteArray ReadWholeFile(const QString& path);

// Makes bytes the whole content of path (created or truncated). A file that cannot be opened or
// written fails the test (a fatal failure in the calling function: check with ASSERT_NO_FATAL_FAILURE
// where later steps depend on the file).
void WriteWholeFile(const QString& path, const QByteArray& bytes);

// A copy of the built program at destination, with the window's module beside it (a start with a
// window or --chart loads it from the program's folder): false when either copy fails.
bool CopyProgram(const QString& program, const QString& destination);
