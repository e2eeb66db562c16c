#pragma once
// The one channel for the errors the logger meets: every error goes to ShowError, and the front
// end in charge decides how it is shown (the window as its error box, the service as a line on
// standard error). One error is shown at a time, so a timer tick that fails while an error box is
// open adds nothing on top (stacked modal boxes would nest event loops without bound over a long
// unattended run).

#include <QString>
#include <functional>

// Shows message the way the front end shows errors, unless an error is being shown already; then
// the message is dropped (what is open already tells the user that something is wrong).
void ShowError(const QString& message);

// True while an error is being shown (an error box is open).
bool ErrorBoxOpen();

// How errors are shown, called with the one-at-a-time rule already applied.
using TErrorPresenter = std::function<void(const QString& message)>;

// The front end's way (set once at start: the window's box, the service's standard error). Without
// one, a message goes to Qt's critical message handler (standard error).
void SetFrontEndErrorPresenter(TErrorPresenter presenter);

// Replaces the front end's way for a while (tests record messages instead of opening a modal
// box). Pass {} to go back to the front end's.
void SetErrorPresenter(TErrorPresenter presenter);
