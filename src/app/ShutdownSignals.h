#pragma once
// SIGTERM and SIGINT (a service manager stopping the program, Ctrl+C in a terminal) and the end
// of the session (the application quitting) close the main window in order, as its close box
// does: the close query runs and the settings file is flushed before the program ends, also while
// a box or menu is open.

class QWidget;

// Installs the handlers; window is closed on the first of these requests (ShutDown).
void CloseOnShutdownRequests(QWidget* window);

// The signal that asked for the end (SIGTERM, SIGINT), once the event loop has taken it; 0 before
// or when the end came otherwise.
int LastShutdownSignal();

// Ends the program's work without waiting for a person: the main window is closed (its close
// query flushes the settings, removes the icon and releases the port), and whatever else is open
// (an error box, a dialog, the About box, a menu) closes as if cancelled, so that its modal loop
// returns and the program can end. No error box opens afterwards.
void ShutDown(QWidget* window);
