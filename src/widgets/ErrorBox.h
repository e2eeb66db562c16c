#pragma once
// The window's standard error box: how the window shows the errors of the logger's one channel
// (logger/ErrorChannel.h). A modal box over the active window; at most one is open at a time.

#include "logger/ErrorChannel.h"

// From now on an error opens the box (the window start calls it once).
void UseErrorBoxes();

// The program is ending: an open box closes (its ShowError returns), and no box opens any more;
// messages then go to standard error (or to a presenter that tests set). Nothing may wait for a
// person while the program ends.
void CloseErrorBoxesForShutdown();
