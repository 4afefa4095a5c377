/*
 * Runs the dashboard's two storage-folder flows as coroutines. The setup dialog opens with the
 * media folder fetched from the storage service, and marks the folder as configured once the user
 * closes it. The folder picker starts at the folder the screen holds and saves the choice through
 * the storage service, then updates the screen's copy and shows a snack bar. Each flow takes a
 * liveness token before its first await.
 */
#include "app/core/screens/dashboard_screen_state.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/folder_picker.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/storage_settings_service.h"
#include "platform/preferences.h"

namespace app {

namespace {
const QString kPickerConfirmText = QStringLiteral("Select Folder");
const QString kFolderUpdatedSnackPrefix = QStringLiteral("Storage directory updated: ");
}  // namespace

QCoro::Task<void> DashboardScreenState::showStorageSetupDialog()
{
    const Liveness live = liveness();
    AppContext &context = app();
    StorageSetupDialog &dialog = *_storageSetupDialog;

    auto fetching = _storageService.getMediaDirectory();
    const QString fetchedFolder = co_await fetching;
    // The screen may have been torn down while the folder was fetched, and the dialog belongs to
    // it, so nothing is shown then.
    if (!live)
        co_return;
    auto showing = dialog.showUntilClosed(fetchedFolder);
    const bool closedByUser = co_await showing;
    // Only a close by the user sets the preference; any other end leaves it untouched.
    if (!closedByUser)
        co_return;
    context.preferences().setBool(kPrefStorageDirectoryConfigured, true);
}

QCoro::Task<void> DashboardScreenState::pickNewDirectory()
{
    const Liveness live = liveness();
    AppContext &context = app();
    StorageSettingsService &storage = _storageService;
    // An empty stored folder counts as none, so the picker starts wherever the platform chooses.
    const std::optional<QString> initialFolder =
        _storageDirectory.isEmpty() ? std::nullopt : std::optional<QString>(_storageDirectory);

    auto picking = context.folderPicker().pickFolder(initialFolder, kPickerConfirmText);
    const std::optional<QString> chosen = co_await picking;
    // A cancel yields none, and an empty path is treated the same way: nothing is stored.
    if (!chosen || chosen->isEmpty())
        co_return;
    auto storing = storage.setMediaDirectory(*chosen);
    co_await storing;
    // The setting is already saved by now; only the screen's copy and the snack bar are skipped
    // when the dashboard is gone.
    if (!live)
        co_return;
    setStorageDirectory(*chosen);
    context.snackBars().show(kFolderUpdatedSnackPrefix + *chosen, SnackBarMessenger::Tone::Success);
}

}  // namespace app
