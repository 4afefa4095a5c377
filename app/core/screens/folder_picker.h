#pragma once

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

// The platform's folder chooser. It waits for the user without blocking the event loop, so uploads and timers
// go on while it is open.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;

    // Lets the user choose one folder, starting at initialFolder (or where the platform likes when none), with
    // confirmText on the confirm button. Yields the chosen folder's path, or none when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> initialFolder,
                                                           QString confirmText) = 0;
};

}  // namespace app
