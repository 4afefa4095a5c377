/*
 * Constructs the pairing screen, which adds nothing to its base screen state.
 */
#include "app/screens/pairing_screen_state.h"

namespace app {

PairingScreenState::PairingScreenState(AppContext &app, QObject *parent) : ScreenState(app, parent) {}

}  // namespace app
