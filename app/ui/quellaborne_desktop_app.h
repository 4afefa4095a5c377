#pragma once

#include "app/ui/loop_lag_probe.h"
#include "app/ui/shell.h"
#include "platform/ui/window_manager.h"

#include <QPointer>
#include <memory>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;

// Decides what closing the window does: with prevent-close on it only hides the window (the companion goes on
// in the tray); otherwise it destroys it, which ends the program. Every other window event is ignored.
class QuellaborneDesktopAppState : public platform::WindowListener {
public:
    explicit QuellaborneDesktopAppState(platform::WindowManager *window);
    ~QuellaborneDesktopAppState() override;

    void onWindowEvent(platform::WindowEvent event) override;

private:
    QCoro::Task<void> _onWindowClose();

    QPointer<platform::WindowManager> _window;
};

// The root of the user interface: the frame in the host's window, the close behaviour and the first screen.
class QuellaborneDesktopApp {
public:
    QuellaborneDesktopApp(AppContext &app, platform::WindowManager *window);

    // Loads the frame, without holding up the event loop while its QML is read, and opens the splash screen;
    // throws when the frame cannot be made.
    QCoro::Task<void> run();

private:
    AppContext &_app;
    QuellaborneDesktopAppState _state;
    Shell _shell;
    std::unique_ptr<LoopLagProbe> _loopProbe;
};

}  // namespace app
