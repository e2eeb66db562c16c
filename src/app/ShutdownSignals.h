#pragma once
// SIGTERM and SIGINT (a service manager stopping the program, Ctrl+C in a terminal) and the end
// of the session (the application quitting) end the logger in order: the work given runs from the
// event loop, never inside the signal handler. No widgets: the service uses it as it is, the
// window through app/WindowShutdown.h.

#include <functional>

class QObject;

// Installs the handlers; shutDown runs (from the event loop, while context lives) at each
// request: a signal, or the application quitting.
void OnShutdownRequests(QObject* context, std::function<void()> shutDown);

// The signal that asked for the end (SIGTERM, SIGINT), once the event loop has taken it; 0 before
// or when the end came otherwise.
int LastShutdownSignal();
