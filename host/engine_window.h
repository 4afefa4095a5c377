#pragma once

#include "host/engine/engine_project.h"
#include "host/engine/view_controller.h"
#include "host/native_window.h"

#include <memory>

namespace host {

// The host's top-level window with the engine's view in it: once the native window exists it starts the
// engine with the application library, registers the platform plugins and shows the window after the
// engine's next frame; it brings itself to the front on the activation message of a second start.
class EngineWindow : public NativeWindow {
public:
    explicit EngineWindow(EngineProject project);
    ~EngineWindow() override;

    // None until the native window exists and none again after it is destroyed.
    ViewController *viewController() const { return _viewController.get(); }

protected:
    bool handleWindowMessage(HostQuickWindow *window, QEvent *message) override;
    bool onWindowCreated() override;
    void onWindowDestroyed() override;

private:
    EngineProject _project;
    std::unique_ptr<ViewController> _viewController;
};

}  // namespace host
