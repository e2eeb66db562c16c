// Test entry for programs that drive windows (offscreen unless a display is asked for).
#include "dialogs/Artwork.h"
#include "widgets/ErrorBox.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallProgramIcon(); // as the program's entry does; the tray icon takes it
    UseErrorBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
