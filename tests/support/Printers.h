#pragma once
// Failure messages show Qt's texts and byte strings as text rather than as arrays of code units:
// GoogleTest finds these through the argument's type. Include this in every test file that
// compares QString or QByteArray values, so that all of a program's files print them alike.

#include <QByteArray>
#include <QString>
#include <ostream>

// The text in double quotes, as UTF-8.
void PrintTo(const QString& text, std::ostream* out);
// The bytes in double quotes; CR, LF, tab, NUL and other control bytes as C escapes, so that line
// ends show. Bytes from 0x80 up pass unchanged (UTF-8 texts stay readable).
void PrintTo(const QByteArray& bytes, std::ostream* out);
