#pragma once

class QWindow;

namespace host {

// The event type of the activation message, registered once per process.
int activationMessageId();

// Shows the window, restores it from minimised and brings it to the front with the focus.
void bringWindowToFront(QWindow *window);

}  // namespace host
