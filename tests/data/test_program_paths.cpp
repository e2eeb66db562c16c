// Where the settings file and the logs live.
#include "data/ProgramPaths.h"
#include "support/Printers.h"
#include "support/ReadOnlyFile.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ProgramPaths, BesideAWritableProgramElseInTheUsersFolders)
{
    struct Case {
        QString ProgramFile;
        bool Installed, Writable;
        QString Settings, Logs;
    };
    const QString config = "/home/u/.config", data = "/home/u/.local/share";
    const Case cases[] = {
        {"/home/u/build/src/vornmeter", false, true, "/home/u/build/src/vornmeter.ini", "/home/u/build/src"},
        {"/opt/vorn/vornmeter.bin", false, true, "/opt/vorn/vornmeter.ini", "/opt/vorn"},
        {"/usr/bin/vornmeter", true, true, "/home/u/.config/vornmeter/vornmeter.ini", "/home/u/.local/share/vornmeter"},
        {"/mnt/cdrom/vornmeter", false, false, "/home/u/.config/vornmeter/vornmeter.ini",
         "/home/u/.local/share/vornmeter"},
    };
    for (const Case& c : cases) {
        const TProgramPaths paths = ChooseProgramPaths({c.ProgramFile, c.Installed, c.Writable, config, data});
        EXPECT_EQ(paths.SettingsFile, c.Settings) << c.ProgramFile.toStdString();
        EXPECT_EQ(paths.LogFolder, c.Logs) << c.ProgramFile.toStdString();
    }
}

TEST(ProgramPaths, TheSystemTellsInstalledAndReadOnlyFolders)
{
    EXPECT_TRUE(ProgramPlaceOf("/usr/bin/vornmeter").Installed);

    QTemporaryDir dir;
    const QString program = dir.filePath("vornmeter");
    TProgramPlace place = ProgramPlaceOf(program);
    EXPECT_FALSE(place.Installed);
    EXPECT_TRUE(place.FolderWritable);

    TReadOnly readOnly;
    if (const std::string why = readOnly.Make(dir.path()); !why.empty())
        GTEST_SKIP() << why;
    place = ProgramPlaceOf(program);
    EXPECT_FALSE(place.FolderWritable);

    // With XDG_CONFIG_HOME and XDG_DATA_HOME set, the user's folders are created under them.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    const TProgramPaths paths = ProgramPathsFor(program);
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(paths.SettingsFile, home.filePath("config/vornmeter/vornmeter.ini"));
    EXPECT_EQ(paths.LogFolder, home.filePath("data/vornmeter"));
    EXPECT_TRUE(QFileInfo(home.filePath("config/vornmeter")).isDir());
    EXPECT_TRUE(QFileInfo(paths.LogFolder).isDir());
}
