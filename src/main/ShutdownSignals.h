#pragma once
// SIGTERM and SIGINT (a service manager stopping the program, Ctrl+C in a terminal) and the end
// of the session (the application quitting) close the main window in order, as its close box
// does: the close query runs and the settings file is flushed before the program ends.

class QWidget;

// Installs the handlers; window is closed on the first of these requests.
void CloseOnShutdownRequests(QWidget* window);
