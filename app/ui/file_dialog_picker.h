#pragma once

#include "app/core/screens/file_picker.h"

#include <QString>
#include <functional>

class QWindow;

namespace app {

// Where the pickers open when no folder is given: the user's Pictures folder, else the home folder, never the
// program's working folder, which means nothing to the user.
QString pickerStartFolder();

// Picks files with Qt's file dialog. The dialog is opened, not run: the event loop goes on while the user
// chooses. It opens in `pickerStartFolder`: the feedback form's pictures are what it picks.
class FileDialogPicker final : public FilePicker {
public:
    // parentWindow names the window the dialog belongs to when it is opened; it may give null.
    explicit FileDialogPicker(std::function<QWindow *()> parentWindow = {});

    QCoro::Task<QStringList> pickFiles(QList<FilterGroup> filterGroups) override;

private:
    std::function<QWindow *()> _parentWindow;
};

}  // namespace app
