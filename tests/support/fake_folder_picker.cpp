/*
 * Models one open folder chooser at a time: pickFolder records the opening and suspends on a
 * shared Completion, which answer fills with the choice and completes.
 */
#include "tests/support/fake_folder_picker.h"

#include <stdexcept>
#include <utility>

namespace testing_support {

QCoro::Task<std::optional<QString>> FakeFolderPicker::pickFolder(std::optional<QString> initialFolder,
                                                                 QString confirmText)
{
    if (_open)
        throw std::logic_error("the folder chooser is open already");
    openings.append({std::move(initialFolder), std::move(confirmText)});
    auto open = std::make_shared<Open>();
    _open = open;
    co_await open->done;
    co_return open->choice;
}

void FakeFolderPicker::answer(std::optional<QString> folder)
{
    // Clearing _open before completing means a pick started right after the answer is not refused
    // as already open.
    auto open = std::exchange(_open, nullptr);
    if (!open)
        throw std::logic_error("the folder chooser is not open");
    open->choice = std::move(folder);
    open->done.set();
}

}  // namespace testing_support
