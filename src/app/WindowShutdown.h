#pragma once
// The window's end on a shutdown request (app/ShutdownSignals.h): the main window is closed in
// order, as its close box does: the close query runs and the settings file is flushed before the
// program ends, also while a box or menu is open.

class QWidget;

// Installs the handlers; window is closed on the first of these requests (ShutDown).
void CloseOnShutdownRequests(QWidget* window);

// Ends the program's work without waiting for a person: the main window is closed (its close
// query flushes the settings, removes the icon and releases the port), and whatever else is open
// (an error box, a dialog, the About box, a menu) closes as if cancelled, so that its modal loop
// returns and the program can end. No error box opens afterwards.
void ShutDown(QWidget* window);
