#pragma once

#include <QColor>
#include <QSize>
#include <QString>

namespace platform {
class WindowManager;
}

namespace app {

inline constexpr QSize kWindowSize{420, 760};
inline constexpr QSize kWindowMinimumSize{380, 640};
inline const QString kWindowTitle = QStringLiteral("Morvantis Computer");

// Starts the window set-up and returns at once: once the window is ready to be shown it gets its options
// (title bar, normal state, size, centred, minimum size, white background, task bar, title) and is then
// shown, focused and kept from closing.
void startWindowSetUp(platform::WindowManager &windowManager);

}  // namespace app
