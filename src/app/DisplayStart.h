#pragma once
// The window program needs a display. When Qt cannot start its platform (no display named, a
// display that does not answer or refuses us), it ends the program with a long message and an
// abort (status 134). The program takes that failure over: one line that names the display it
// tried and points at --headless, and status 1.

#include <QString>

// "vornmeter: <what failed>; vornmeter --headless logs without a window" for the environment's
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM (each empty when unset).
QString NoDisplayLine(const QString& display, const QString& waylandDisplay, const QString& platform);

// While it lives (around the creation of the application object): Qt's messages are held back;
// the fatal one of a platform that cannot start prints NoDisplayLine for this environment on
// standard error and ends the program at once with status 1. When it goes, the held messages
// pass on to the message handler that was there before.
class TDisplayStartGuard {
public:
    TDisplayStartGuard();
    ~TDisplayStartGuard();
    TDisplayStartGuard(const TDisplayStartGuard&) = delete;
    TDisplayStartGuard& operator=(const TDisplayStartGuard&) = delete;
};
