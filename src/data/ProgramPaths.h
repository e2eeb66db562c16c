#pragma once
// Where the program keeps its settings file and its logs.
//
// Run from a folder it can write (the build folder, an unpacked copy), it keeps them beside
// itself: the settings file is the program file's path with ".ini" in place of its extension
// (vornmeter.ini beside vornmeter), and the logs are in the program's folder. Installed (run from
// the bin folder of its install prefix, also as root) or from a folder it cannot write, it uses
// the user's folders instead: $XDG_CONFIG_HOME/vornmeter/vornmeter.ini and $XDG_DATA_HOME/vornmeter/
// for the logs (~/.config and ~/.local/share when those variables are unset).

#include <QString>

// Where the program keeps its files.
struct TProgramPaths {
    QString SettingsFile; // the settings file's full path
    QString LogFolder;    // the folder of the measurement logs
};

// The facts the choice rests on.
struct TProgramPlace {
    QString ProgramFile;        // full path of the running program file
    bool Installed = false;     // it runs from the install prefix's bin folder
    bool FolderWritable = true; // its folder takes new files
    QString ConfigHome;         // $XDG_CONFIG_HOME or its default
    QString DataHome;           // $XDG_DATA_HOME or its default
};

// The choice itself, without looking at the system.
TProgramPaths ChooseProgramPaths(const TProgramPlace& place);

// The facts for the running program file, read from the system.
TProgramPlace ProgramPlaceOf(const QString& programFile);

// ChooseProgramPaths(ProgramPlaceOf(programFile)), with the chosen folders created.
TProgramPaths ProgramPathsFor(const QString& programFile);
