#pragma once

#include "app/core/screens/file_picker.h"

#include <functional>

class QWindow;

namespace app {

// Picks files with Qt's file dialog. The dialog is opened, not run: the event loop goes on while the user
// chooses. It opens in the user's Pictures folder, else in the home folder: the feedback form's pictures are
// what it picks, and the program's working folder means nothing to the user.
class FileDialogPicker final : public FilePicker {
public:
    // parentWindow names the window the dialog belongs to when it is opened; it may give null.
    explicit FileDialogPicker(std::function<QWindow *()> parentWindow = {});

    QCoro::Task<QStringList> pickFiles(QList<FilterGroup> filterGroups) override;

private:
    std::function<QWindow *()> _parentWindow;
};

}  // namespace app
