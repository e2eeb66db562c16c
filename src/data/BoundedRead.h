#pragma once
// Reading a whole file that must not be larger than a cap, without reserving the cap.

#include <QByteArray>
#include <QtGlobal>
#include <optional>

class QIODevice;

// Everything device holds from its current position to its end, read in pieces of at most
// ReadPieceSize bytes, so that memory grows with what the file holds, not with maxBytes.
// Nothing when it holds more than maxBytes (at most ReadPieceSize bytes past the cap are read to
// see that) or a read fails.
inline constexpr qint64 ReadPieceSize = 64 * 1024;
std::optional<QByteArray> ReadAtMost(QIODevice& device, qint64 maxBytes);
