#pragma once
// The program with its window, and --chart: what the module vornmeter-window runs (the program's
// entry loads it only for these starts; test programs link it in).

#include "app/CommandLine.h"

extern "C" {
// Runs the start the command line asks for (the window, or --chart); the status the program ends with.
int VornmeterRunWindowProgram(int* argc, char** argv, const TCommandLine* commandLine);
}
