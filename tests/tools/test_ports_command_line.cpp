// vornmeter-ports, the command line: the arguments read, and commands run against a fake tree.
#include "FakeTree.h"
#include "PortsCommandLine.h"
#include "support/Files.h"
#include "support/Printers.h"

#include <QFileInfo>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace PortsTool;

TEST(PortsTool, CommandLines)
{
    struct Case {
        QList<QByteArray> Arguments;
        TCommand Command;
        int Port;
        const char* Device;
        const char* Settings;
        bool Error;
    };
    const Case cases[] = {
        {{}, TCommand::List, 0, "", "", false},
        {{"--list", "--settings", "/tmp/v.ini"}, TCommand::List, 0, "", "/tmp/v.ini", false},
        {{"--set", "com2", "/dev/ttyUSB0"}, TCommand::Set, 2, "/dev/ttyUSB0", "", false},
        {{"--settings", "a b.ini", "--unset", "COM9"}, TCommand::Unset, 9, "", "a b.ini", false},
        {{"-h"}, TCommand::Help, 0, "", "", false},
        {{"--set", "COM10", "/dev/ttyUSB0"}, TCommand::Set, 0, "/dev/ttyUSB0", "", true},
        {{"--set", "COM1"}, TCommand::Set, 0, "", "", true},
        {{"--set", "COM1", ""}, TCommand::Set, 1, "", "", true},
        {{"--unset"}, TCommand::Unset, 0, "", "", true},
        {{"--settings"}, TCommand::List, 0, "", "", true},
        {{"--list", "--unset", "COM1"}, TCommand::Unset, 1, "", "", true},
        {{"--frobnicate"}, TCommand::List, 0, "", "", true},
        {{"COM1"}, TCommand::List, 0, "", "", true},
    };
    for (const Case& c : cases) {
        const TPortsArguments parsed = ParsePortsArguments(c.Arguments);
        const std::string what = c.Arguments.join(' ').toStdString();
        EXPECT_EQ(!parsed.Error.isEmpty(), c.Error) << what << ": " << parsed.Error.toStdString();
        if (c.Error)
            continue;
        EXPECT_EQ(parsed.Command, c.Command) << what;
        EXPECT_EQ(parsed.Port, c.Port) << what;
        EXPECT_EQ(parsed.Device, QByteArray(c.Device)) << what;
        EXPECT_EQ(parsed.SettingsFile, QByteArray(c.Settings)) << what;
    }
    const TPortsArguments on = ParsePortsArguments({"--autostart", "on"});
    EXPECT_TRUE(on.Error.isEmpty());
    EXPECT_TRUE(on.AutostartOn);
    EXPECT_FALSE(ParsePortsArguments({"--autostart", "off"}).AutostartOn);
    EXPECT_FALSE(ParsePortsArguments({"--autostart", "yes"}).Error.isEmpty());
}

TEST(PortsTool, AutostartOnWritesTheEntryAndOffRemovesIt)
{
    TFakeTree tree;
    tree.WriteFile("/my programs/vornmeter", "#!/bin/sh\n");
    QFile(tree.Root() + "/my programs/vornmeter").setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    TToolContext context;
    context.Root = tree.Root();
    context.ProgramFile = tree.Root() + "/my programs/vornmeter";
    context.ConfigHome = tree.Root() + "/config";
    const QString entry = tree.Root() + "/config/autostart/vornmeter.desktop";

    QString output, errors;
    QTextStream out(&output), err(&errors);
    TPortsArguments arguments;
    arguments.Command = TCommand::Autostart;
    arguments.AutostartOn = true;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << errors.toStdString();
    EXPECT_TRUE(ReadWholeFile(entry).contains("\nExec=\"" + context.ProgramFile.toUtf8() + "\"\n"));

    arguments.AutostartOn = false;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << errors.toStdString();
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 0) << "off twice is still off";

    // Without a program beside the tool there is nothing to start.
    context.ProgramFile = tree.Root() + "/nowhere/vornmeter";
    arguments.AutostartOn = true;
    EXPECT_EQ(RunPortsTool(arguments, context, out, err), 1);
    EXPECT_FALSE(QFileInfo::exists(entry));
}
