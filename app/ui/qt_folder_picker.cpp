#include "app/ui/qt_folder_picker.h"

#include "app/ui/file_dialog_picker.h"

#include <QFileDialog>
#include <memory>

#include <qcoro/qcorosignal.h>

namespace app {

QtFolderPicker::QtFolderPicker(std::function<QWindow *()> parentWindow) : _parentWindow(std::move(parentWindow)) {}

QCoro::Task<std::optional<QString>> QtFolderPicker::pickFolder(std::optional<QString> initialFolder,
                                                               QString confirmText)
{
    auto dialog = std::make_unique<QFileDialog>();
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setLabelText(QFileDialog::Accept, confirmText);
    // Without a folder of its own the dialog would open in the program's working folder.
    dialog->setDirectory(initialFolder && !initialFolder->isEmpty() ? *initialFolder : pickerStartFolder());
    if (QWindow *parent = _parentWindow ? _parentWindow() : nullptr) {
        // Opened over the program's window, which it keeps from input while it is open.
        dialog->winId();
        dialog->windowHandle()->setTransientParent(parent);
    }

    auto finishing = qCoro(dialog.get(), &QDialog::finished);
    // Window-modal, and it returns at once: the choice comes through the event loop.
    dialog->open();
    co_await finishing;
    if (dialog->result() != QDialog::Accepted)
        co_return std::nullopt;
    co_return dialog->selectedFiles().value(0);
}

}  // namespace app
