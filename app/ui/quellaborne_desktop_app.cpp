/*
 * Ties the window's close behaviour and the root of the interface together. The state object
 * listens to the window manager from its construction to its destruction and turns a Close event
 * into a hide or a destroy, logging any failure instead of throwing it. The app holds the state,
 * the shell and, when the probe is wanted, a loop probe that is told of each screen change.
 */
#include "app/ui/quellaborne_desktop_app.h"

#include "app/core/app_context.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/splash_screen_state.h"
#include "platform/debug_log.h"

namespace app {

QuellaborneDesktopAppState::QuellaborneDesktopAppState(platform::WindowManager *window) : _window(window)
{
    if (_window)
        _window->addListener(this);
}

QuellaborneDesktopAppState::~QuellaborneDesktopAppState()
{
    if (_window)
        _window->removeListener(this);
}

void QuellaborneDesktopAppState::onWindowEvent(platform::WindowEvent event)
{
    if (event == platform::WindowEvent::Close)
        _onWindowClose();
}

QCoro::Task<void> QuellaborneDesktopAppState::_onWindowClose()
{
    try {
        // The QPointer becomes null once the window manager is deleted.
        if (!_window)
            throw platform::WindowManagerError("the window is gone");
        // The uploads, the announcement and the screens go on while the window is hidden.
        if (_window->isPreventClose())
            _window->hide();
        else
            _window->destroy();
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Window close error: "), error);
    }
    co_return;
}

QuellaborneDesktopApp::QuellaborneDesktopApp(AppContext &app, platform::WindowManager *window)
    : _app(app), _state(window), _shell(app, window ? window->window() : nullptr)
{
    if (LoopLagProbe::isWanted()) {
        _loopProbe = std::make_unique<LoopLagProbe>(window ? window->window() : nullptr);
        Navigator &navigator = app.navigator();
        // The probe is the context object, so the connection ends when the probe is destroyed. The
        // navigator is captured by reference.
        QObject::connect(&navigator, &Navigator::currentScreenChanged, _loopProbe.get(),
                         [probe = _loopProbe.get(), &navigator] { probe->screenChanging(navigator.currentView()); });
    }
}

QCoro::Task<void> QuellaborneDesktopApp::run()
{
    // Navigation waits until the root exists, so the splash screen has a frame to appear in.
    co_await _shell.loadWithoutBlocking(SplashScreenState::kViewName);
    _app.navigator().replaceWith<SplashScreenState>(_app);
}

}  // namespace app
