#pragma once

#include "app/core/screens/folder_picker.h"

#include <QPointer>
#include <QWindow>
#include <functional>

namespace app {

// The folder chooser of Qt (the desktop's own where the platform theme offers one), opened window-modal over
// the program's window. It waits for the user on the event loop, never in a nested one. Without an initial
// folder it opens in the user's Pictures folder, else the home folder.
class QtFolderPicker final : public FolderPicker {
public:
    // parentWindow gives the window the chooser belongs to, or null.
    explicit QtFolderPicker(std::function<QWindow *()> parentWindow = {});

    QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> initialFolder,
                                                   QString confirmText) override;

private:
    std::function<QWindow *()> _parentWindow;
};

}  // namespace app
