#include "app/ui/window_setup.h"

#include "platform/debug_log.h"
#include "platform/ui/window_manager.h"

#include <QPointer>

namespace app {

namespace {
void applyWindowOptions(platform::WindowManager &window)
{
    window.setTitleBarStyle(platform::TitleBarStyle::Normal, true);
    if (window.isFullScreen())
        window.setFullScreen(false);
    if (window.isMaximized())
        window.unmaximize();
    if (window.isMinimized())
        window.restore();
    window.setSize(kWindowSize);
    window.center();
    window.setMinimumSize(kWindowMinimumSize);
    window.setBackgroundColor(QColor(255, 255, 255, 255));
    window.setSkipTaskbar(false);
    window.setTitle(kWindowTitle);
}

void onWindowReady(platform::WindowManager &window)
{
    window.show();
    window.focus();
    // From now on a close request only reaches the window's listeners.
    window.setPreventClose(true);
}
}  // namespace

void startWindowSetUp(platform::WindowManager &windowManager)
{
    windowManager.waitUntilReadyToShow([window = QPointer(&windowManager)] {
        try {
            if (!window)
                throw platform::WindowManagerError("the window manager is gone");
            applyWindowOptions(*window);
            onWindowReady(*window);
        } catch (const std::exception &error) {
            // The rest of the set-up is skipped; prevent-close stays as it was.
            platform::debugLogError(QStringLiteral("Window set-up error: "), error);
        }
    });
}

}  // namespace app
