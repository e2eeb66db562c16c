#pragma once
// Delay: waits at least the given number of milliseconds while window events go on being handled
// (timer ticks, clicks, the tray icon). It sleeps in a local event loop on a precise timer; no
// core spins. Needs a QCoreApplication. Events handled during the wait may run any other handler
// of the program.
void Delay(int ms);
