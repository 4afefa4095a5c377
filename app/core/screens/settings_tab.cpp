#include "app/core/screens/settings_tab.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/background_task.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/mdns_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "platform/async/deadline.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

namespace app {

namespace {

const QString kSignOutCloudErrorLabel = QStringLiteral("Desktop signout Firestore update error: ");

QString deviceDocumentPath(const QString &uid) { return QStringLiteral("users/%1/devices/desktop").arg(uid); }
QString userDocumentPath(const QString &uid) { return QStringLiteral("users/%1").arg(uid); }

// Takes this PC out of the account's documents: its device document goes, and the user document no longer
// names an address. The write is skipped when the deletion fails.
QCoro::Task<void> withdrawDesktopPresence(AppContext &app, QString uid)
{
    cloud::CloudDatabase &database = app.cloudApp().database();
    const QString devicePath = deviceDocumentPath(uid);
    co_await database.deleteDocument(devicePath);
    const QString userPath = userDocumentPath(uid);
    const cloud::Map offline{{QStringLiteral("desktop_ip"), QString()},
                             {QStringLiteral("desktop_status"), QStringLiteral("offline")}};
    co_await database.setDocument(userPath, offline, cloud::WriteMode::Merge);
}

// The stored paired uid; without the key, the signed-in account's (none when the account client cannot be
// reached either).
std::optional<QString> uidToSignOut(AppContext &app)
{
    if (const std::optional<QString> stored = app.preferences().string(kPrefPairedUid))
        return stored;
    try {
        if (const std::optional<cloud::Account> account = app.cloudApp().auth().currentAccount())
            return account->uid;
    } catch (const std::exception &) {
        // No cloud app: nobody is signed in.
    }
    return std::nullopt;
}

}  // namespace

SettingsTab::SettingsTab(DashboardScreenState &dashboard, AppContext &app, QObject *parent)
    : QObject(parent), _dashboard(dashboard), _app(app)
{
}

void SettingsTab::setAutoStart(bool enabled)
{
    runInBackground(onAutoStartChanged(enabled), QStringLiteral("Failed to toggle autostart: "));
}

void SettingsTab::openRootFolder()
{
    runInBackground(_app.storage().openDirectoryInExplorer(), QStringLiteral("Open storage folder error: "));
}

void SettingsTab::changeFolder()
{
    runInBackground(_dashboard.pickNewDirectory(), QStringLiteral("Change storage folder error: "));
}

void SettingsTab::resetToDefault()
{
    runInBackground(resetToDefaultDirectory(), QStringLiteral("Reset storage folder error: "));
}

void SettingsTab::disconnectAndSignOut() { runInBackground(signOut(), QStringLiteral("Sign-out error: ")); }

void SettingsTab::setAutoStartEnabled(bool enabled)
{
    if (enabled == _autoStartEnabled)
        return;
    _autoStartEnabled = enabled;
    emit autoStartEnabledChanged();
}

QCoro::Task<void> SettingsTab::loadAutoStartStatus()
{
    try {
        const bool enabled = _app.autostart().isEnabled();
        if (!_dashboard.isLive())
            co_return;
        setAutoStartEnabled(enabled);
    } catch (const std::exception &) {
        // The switch keeps its position.
    }
    co_return;
}

QCoro::Task<void> SettingsTab::onAutoStartChanged(bool enabled)
{
    // The tab goes with its dashboard: once the dashboard is gone, this is not used.
    const Liveness live = _dashboard.liveness();
    try {
        platform::AutostartEntry &autostart = _app.autostart();
        if (enabled)
            autostart.enable();
        else
            autostart.disable();
        _app.preferences().setBool(kPrefAutostartEnabled, enabled);
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Failed to toggle autostart: "), error);
        co_return;
    }
    if (!live)
        co_return;
    setAutoStartEnabled(enabled);
}

QCoro::Task<void> SettingsTab::resetToDefaultDirectory()
{
    // Only these are used after the first wait, and the dashboard only while it is live: the tab goes with it.
    const Liveness live = _dashboard.liveness();
    DashboardScreenState &dashboard = _dashboard;
    SnackBarMessenger &snackBars = _app.snackBars();

    auto reset = _app.storage().resetToDefault();
    co_await reset;
    if (!live)
        co_return;
    // The folder now in force.
    auto loading = dashboard.loadStorageDirectory();
    co_await loading;
    if (!live)
        co_return;
    snackBars.show(QString::fromLatin1(kResetSnackText), SnackBarMessenger::Tone::Neutral);
}

QCoro::Task<void> SettingsTab::signOut()
{
    // Only these are used after the first wait: the tab goes with its dashboard.
    const Liveness live = _dashboard.liveness();
    AppContext &app = _app;

    _dashboard.stopDisconnectListeners();
    app.sync().stop();
    auto stopping = app.mdns().stop();
    co_await stopping;

    const std::optional<QString> uid = uidToSignOut(app);
    if (uid && !uid->isEmpty()) {
        try {
            auto withdrawing = platform::awaitWithin(withdrawDesktopPresence(app, *uid),
                                                     app.timings().signOutCloudTimeout,
                                                     QStringLiteral("Desktop sign-out cloud update"));
            co_await withdrawing;
        } catch (const std::exception &error) {
            platform::debugLogError(kSignOutCloudErrorLabel, error);
        }
    }

    app.preferences().remove(kPrefPairedUid);
    app.preferences().remove(kPrefPairedEmail);

    try {
        auto signingOut = app.cloudApp().auth().signOut();
        co_await signingOut;
    } catch (const std::exception &) {
        // Signed out or not, the pairing is over on this side.
    }

    if (live)
        app.navigator().replaceWith<PairingScreenState>(app);
}

}  // namespace app
