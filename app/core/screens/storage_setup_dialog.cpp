#include "app/core/screens/storage_setup_dialog.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/background_task.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <QTimer>
#include <utility>

namespace app {

namespace {
const QString kFailureLabel = QStringLiteral("Storage setup dialog error: ");
}

StorageSetupDialog::StorageSetupDialog(DashboardScreenState &dashboard, AppContext &app, QObject *parent)
    : QObject(parent), _dashboard(dashboard), _app(app)
{
    // The folder shown follows the dashboard's.
    connect(&dashboard, &DashboardScreenState::storageDirectoryChanged, this, &StorageSetupDialog::folderChanged);
}

StorageSetupDialog::~StorageSetupDialog()
{
    // Gone with its screen while shown: the waiter learns it on the next turn, once this object is gone.
    if (auto closing = std::exchange(_closing, nullptr))
        QTimer::singleShot(0, [closing] { closing->done.set(); });
}

QString StorageSetupDialog::folder() const
{
    const QString shown = _dashboard.storageDirectory();
    return shown.isEmpty() ? _fetchedFolder : shown;
}

QCoro::Task<bool> StorageSetupDialog::showUntilClosed(QString fetchedFolder)
{
    // A second opening takes the place of the first, whose waiter ends as if the screen had gone.
    if (auto earlier = std::exchange(_closing, nullptr))
        earlier->done.set();
    auto closing = std::make_shared<Closing>();
    const QString shownBefore = folder();
    _fetchedFolder = std::move(fetchedFolder);
    _closing = closing;
    if (folder() != shownBefore)
        emit folderChanged();
    emit visibleChanged();
    co_await closing->done;
    co_return closing->byUser;
}

void StorageSetupDialog::browse() { runInBackground(_dashboard.pickNewDirectory(), kFailureLabel); }

void StorageSetupDialog::confirm()
{
    try {
        _app.preferences().setBool(kPrefStorageDirectoryConfigured, true);
    } catch (const std::exception &error) {
        platform::debugLogError(kFailureLabel, error);
        return;
    }
    close();
}

void StorageSetupDialog::dismiss() { close(); }

void StorageSetupDialog::close()
{
    auto closing = std::exchange(_closing, nullptr);
    if (!closing)
        return;
    emit visibleChanged();
    closing->byUser = true;
    // Resumes the waiter right here: it may write the preference again before this returns.
    closing->done.set();
}

}  // namespace app
