#pragma once

#include <memory>

class TrayService;

namespace platform {
class WindowManager;
}

namespace app {

class AppContext;
class QuellaborneDesktopApp;

// The running application: its parts (app::AppContext) and those that need the display (the tray, the window
// and the root of the screens). Made once, by the library's entry point, after the host's plugins are known.
class Desktop {
public:
    Desktop();
    ~Desktop();

    AppContext &context() const { return *_context; }
    TrayService &tray() const { return *_tray; }
    // Null when the host gave no window.
    platform::WindowManager *window() const;
    QuellaborneDesktopApp &root() const { return *_root; }

private:
    std::unique_ptr<AppContext> _context;
    std::unique_ptr<TrayService> _tray;
    std::unique_ptr<QuellaborneDesktopApp> _root;
};

}  // namespace app
