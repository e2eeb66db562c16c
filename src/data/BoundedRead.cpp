#include "data/BoundedRead.h"

#include <QIODevice>
#include <algorithm>

std::optional<QByteArray> ReadAtMost(QIODevice& device, qint64 maxBytes)
{
    QByteArray content;
    char piece[ReadPieceSize];
    for (;;) {
        const qint64 wanted = std::min<qint64>(ReadPieceSize, maxBytes + 1 - content.size());
        const qint64 got = device.read(piece, wanted);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return content;
        content.append(piece, static_cast<qsizetype>(got));
        if (content.size() > maxBytes)
            return std::nullopt;
    }
}
