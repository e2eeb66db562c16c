#pragma once
// TFakeTree: a temporary folder standing for "/", with /dev and /sys as a few kinds of machine have
// them, for the port tool's functions that take such a root.

#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class TFakeTree {
public:
    TFakeTree() { EXPECT_TRUE(FDir.isValid()); }

    QString Root() const { return FDir.path(); }

    // A file standing for a device node.
    void Node(const QString& path) { WriteFile(path, ""); }

    void Link(const QString& target, const QString& path)
    {
        QDir().mkpath(QFileInfo(Root() + path).absolutePath());
        ASSERT_TRUE(QFile::link(target, Root() + path)) << path.toStdString();
    }

    // /sys/class/tty/<name> bound to driver, with UART type when type is not empty.
    void Tty(const QString& name, const QString& driver, const QString& type = QString())
    {
        const QString driverFolder = "/sys/bus/platform/drivers/" + driver;
        QDir().mkpath(Root() + driverFolder);
        QDir().mkpath(Root() + "/sys/class/tty/" + name + "/device");
        Link(Root() + driverFolder, "/sys/class/tty/" + name + "/device/driver");
        if (!type.isEmpty())
            WriteFile("/sys/class/tty/" + name + "/type", type.toUtf8() + "\n");
    }

    void WriteFile(const QString& path, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(Root() + path).absolutePath());
        WriteWholeFile(Root() + path, content);
    }

private:
    QTemporaryDir FDir;
};
