#pragma once

#include "app/core/screens/folder_picker.h"
#include "platform/async/completion.h"

#include <QList>
#include <memory>

namespace testing_support {

// Stands in for the platform's folder chooser: records each opening and stays open until the test answers it,
// as a user would, while the event loop runs on.
class FakeFolderPicker final : public app::FolderPicker {
public:
    struct Opening {
        std::optional<QString> initialFolder;
        QString confirmText;
    };

    QList<Opening> openings;

    QCoro::Task<std::optional<QString>> pickFolder(std::optional<QString> initialFolder, QString confirmText) override;

    bool isOpen() const { return _open != nullptr; }
    // Ends the open chooser with the user's choice; none is a cancel.
    void answer(std::optional<QString> folder);

private:
    struct Open {
        platform::Completion done;
        std::optional<QString> choice;
    };
    std::shared_ptr<Open> _open;
};

}  // namespace testing_support
