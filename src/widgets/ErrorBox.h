#pragma once
// The standard error box. One function shows every error; at most one box is open at a time, so
// a timer tick that fails while a box is open adds nothing on top (stacked modal boxes would
// nest event loops without bound over a long unattended run).

#include <QString>
#include <functional>

// Shows message in a modal error box, unless one is already open; then the message is dropped
// (the open box already tells the user that something is wrong).
void ShowError(const QString& message);

// True while an error box is open.
bool ErrorBoxOpen();

// Replaces how the box is shown (tests record messages instead of opening a modal box). The
// presenter is called with the one-box rule already applied. Pass {} for the real box.
using TErrorPresenter = std::function<void(const QString& message)>;
void SetErrorPresenter(TErrorPresenter presenter);

// The program is ending: an open box closes (its ShowError returns), and no box opens any more;
// messages then go to standard error (or to a presenter that tests set). Nothing may wait for a person while the program ends.
void CloseErrorBoxesForShutdown();
