#pragma once
// The logger without a window (vornmeter --headless), as a service runs it: the logger on a
// QCoreApplication, never Qt Gui or Qt Widgets. What a window would show goes to standard error,
// one line per change, with the priority the journal reads; the service manager is told when it
// is ready, how its link is, that its event loop runs (the watchdog) and when it stops.

// Runs until SIGTERM or SIGINT; the status the program ends with.
int RunService(int& argc, char** argv);
