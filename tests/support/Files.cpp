#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

QByteArray ReadWholeFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArrayLiteral("<unreadable>");
}

void WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size()) << path.toStdString();
}

bool CopyProgram(const QString& program, const QString& destination)
{
    const QString module = QFileInfo(program).dir().filePath(QStringLiteral("vornmeter-window.so"));
    const QString moduleCopy = QFileInfo(destination).dir().filePath(QStringLiteral("vornmeter-window.so"));
    if (!QFile::copy(program, destination))
        return false;
    return !QFile::exists(module) || QFile::exists(moduleCopy) || QFile::copy(module, moduleCopy);
}
