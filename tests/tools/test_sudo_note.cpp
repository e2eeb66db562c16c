// What vornmeter-ports says when run as root through sudo.
#include "SudoNote.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

using namespace PortsTool;

TEST(SudoNote, NamesRootsFilesOrTheKeptOwnerOfTheUsersSettingsFile)
{
    const QString configHome = QStringLiteral("/root/.config");
    const QString rootSettings = configHome + QStringLiteral("/vornmeter/vornmeter.ini");
    const QString beside = QStringLiteral("/home/ann/vorn/vornmeter.ini");
    const QString rootsFiles = QStringLiteral("Note: running as root through sudo, so this uses root's files in "
                                              "/root/.config, not those of ann. Run vornmeter-ports without sudo.\n");
    const QString keptOwner =
        QStringLiteral("Note: running as root through sudo. /home/ann/vorn/vornmeter.ini keeps its owner and group (a "
                       "new file goes to the owner of its folder), so ann's vornmeter can still write it. Run "
                       "vornmeter-ports without sudo where ann may write that folder.\n");
    struct Case {
        const char* What;
        TSudoFacts Facts;
        QString Note;
    };
    const Case cases[] = {
        {"not root", {false, "ann", TCommand::Set, beside, configHome}, QString()},
        {"root, but not through sudo", {true, "", TCommand::Set, beside, configHome}, QString()},
        {"help", {true, "ann", TCommand::Help, rootSettings, configHome}, QString()},
        {"root's settings", {true, "ann", TCommand::Set, rootSettings, configHome}, rootsFiles},
        {"root's settings listed", {true, "ann", TCommand::List, rootSettings, configHome}, rootsFiles},
        {"autostart", {true, "ann", TCommand::Autostart, beside, configHome}, rootsFiles},
        {"set beside the program", {true, "ann", TCommand::Set, beside, configHome}, keptOwner},
        {"unset beside the program", {true, "ann", TCommand::Unset, beside, configHome}, keptOwner},
        {"list beside the program reads only", {true, "ann", TCommand::List, beside, configHome}, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SudoNote(c.Facts).toStdString(), c.Note.toStdString()) << c.What;
    }
}
