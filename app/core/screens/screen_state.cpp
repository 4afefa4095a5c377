/*
 * Keeps a screen's lifecycle: start runs once and never after a teardown, teardown runs only after
 * a start, and the first-frame hook runs at most once while live.
 */
#include "app/core/screens/screen_state.h"

namespace app {

ScreenState::ScreenState(AppContext &app, QObject *parent) : QObject(parent), _app(app) {}

ScreenState::~ScreenState() = default;

void ScreenState::start()
{
    // _tornDown keeps a torn-down screen from being started again.
    if (_live || _tornDown)
        return;
    _live = true;
    onStart();
}

void ScreenState::firstFrameShown()
{
    if (!_live || _firstFrameShown)
        return;
    _firstFrameShown = true;
    onFirstFrame();
}

void ScreenState::teardown()
{
    if (!_live)
        return;
    // _live is cleared before onTeardown, so Liveness checks made during the hook already report
    // the screen gone.
    _live = false;
    _tornDown = true;
    onTeardown();
}

}  // namespace app
