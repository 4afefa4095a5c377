/*
 * Connects the native window's life cycle to a ViewController: creation starts the engine and
 * registers plugins, destruction drops it, and each window event is first offered to the engine's
 * delegates before the activation and font-change handling and the base class.
 */
#include "host/engine_window.h"

#include "host/activation.h"
#include "host/host_quick_window.h"
#include "host/plugin_registrant.h"

#include <QEvent>

namespace host {

EngineWindow::EngineWindow(EngineProject project) : _project(std::move(project)) {}

EngineWindow::~EngineWindow() { _viewController.reset(); }

bool EngineWindow::handleWindowMessage(HostQuickWindow *window, QEvent *message)
{
    if (_viewController) {
        if (std::optional<bool> result = _viewController->handleTopLevelWindowMessage(window, message))
            return *result;
    }

    // Posted by ActivationServer when a second start asks for the window.
    if (message->type() == activationMessageId()) {
        showNormal();
        bringWindowToFront(window);
        if (_viewController && _viewController->engine())
            _viewController->forceRedraw();
        return true;
    }

    if (message->type() == QEvent::ApplicationFontChange && _viewController && _viewController->engine())
        _viewController->engine()->reloadSystemFonts();

    return NativeWindow::handleWindowMessage(window, message);
}

bool EngineWindow::onWindowCreated()
{
    if (!NativeWindow::onWindowCreated())
        return false;

    const QRect frame = clientArea();
    _viewController = std::make_unique<ViewController>(frame.width(), frame.height(), _project, window());
    // A missing library or entry point ends the creation as failed.
    if (!_viewController->engine() || !_viewController->view())
        return false;

    registerPlugins(_viewController->engine()->pluginRegistrar(), window());
    attachContent(_viewController->view());
    // The window stays hidden until the engine draws its first frame, which forceRedraw below asks
    // for.
    _viewController->engine()->setNextFrameCallback([this] { showNormal(); });
    _viewController->forceRedraw();
    return true;
}

void EngineWindow::onWindowDestroyed() { _viewController.reset(); }

}  // namespace host
