#pragma once
#include "main/Form1.h"

// The settings file is the program file's path plus ".ini" (vornmeter.ini beside vornmeter; a
// program file with an extension has it replaced); the logs live in the program's folder.
TProgramPaths ProgramPathsFor(const QString& programFile);
