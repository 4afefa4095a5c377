/*
 * Runs the dashboard frame. The constructor builds the banner, dialog and four tab objects, and
 * forwards pairedUid and storageDirectory changes into the tabs. onStart launches the loads and
 * checks without awaiting them, starts the reachability timer, subscribes to sign-in changes and
 * sets up presence. onTeardown marks the device offline and undoes each of those. Each awaiting
 * load takes a Liveness before its await and stores its result only if the screen is still live
 * afterwards, and setters emit their change signal only when the value differs.
 */
#include "app/core/screens/dashboard_screen_state.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/device_presence.h"
#include "app/core/screens/internet_reachability.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/cloud_database.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <algorithm>

namespace app {

namespace {

// Work that nobody awaits. A failure ends it with one debug line, where an unhandled error would surface.
QCoro::Task<void> runDetached(QCoro::Task<void> work, QString label)
{
    try {
        co_await work;
    } catch (const std::exception &error) {
        platform::debugLogError(label, error);
    }
}

// For example, failureLabel("_loadPairedInfo") gives "DashboardScreen _loadPairedInfo error: ".
QString failureLabel(const char *operation)
{
    return QStringLiteral("DashboardScreen %1 error: ").arg(QLatin1String(operation));
}

// A key that is present wins even with an empty value; only an absent one falls back to the account.
QString storedElseAccount(const std::optional<QString> &stored, const std::optional<QString> &fromAccount)
{
    // For example, a stored "" returns "" even when the account has an e-mail. A nullopt stored
    // value with no account returns an empty QString.
    if (stored)
        return *stored;
    return fromAccount.value_or(QString());
}

}  // namespace

// The initial tab index is clamped into 0..kTabCount-1: 7 becomes 3 and -1 becomes 0.
DashboardScreenState::DashboardScreenState(AppContext &app, int initialTabIndex, bool showStorageSetup,
                                           QObject *parent)
    : ScreenState(app, parent), _initialTabIndex(std::clamp(initialTabIndex, 0, kTabCount - 1)),
      _showStorageSetup(showStorageSetup), _syncService(app.sync()), _storageService(app.storage()),
      _updateService(app.updates()), _updateBanner(std::make_unique<UpdateBanner>(*this, app)),
      _storageSetupDialog(std::make_unique<StorageSetupDialog>(*this, app)),
      _surveys(std::make_unique<SurveysTab>(app)), _liveSync(std::make_unique<LiveSyncTab>(app)),
      _settingsTab(std::make_unique<SettingsTab>(*this, app)),
      _feedbackTab(std::make_unique<FeedbackTab>(app, *this))
{
    // The surveys and live-sync tabs follow the account and the storage folder that the frame loads.
    connect(this, &DashboardScreenState::pairedUidChanged, this, [this] {
        // The tabs see the new uid because setPairedInfo assigns _pairedUid before emitting
        // pairedUidChanged.
        _surveys->setPairedUid(_pairedUid);
        _liveSync->setPairedUid(_pairedUid);
    });
    connect(this, &DashboardScreenState::storageDirectoryChanged, this,
            [this] { _surveys->setStorageDirectory(_storageDirectory); });
}

DashboardScreenState::~DashboardScreenState() = default;

void DashboardScreenState::onStart()
{
    // Nothing here is awaited: each part applies its own result whenever it ends.
    _tabController = std::make_unique<TabController>(kTabCount, _initialTabIndex);
    runDetached(loadPairedInfo(), failureLabel("_loadPairedInfo"));
    _syncService.initialize();  // never fails
    runDetached(loadStorageDirectory(), failureLabel("_loadStorageDirectory"));
    runDetached(checkForUpdate(), failureLabel("_checkForUpdate"));
    _settingsTab->loadAutoStartStatus();  // never fails

    // The first test runs now rather than one reachabilityPeriod later. Each tick's test runs
    // independently, and a later result can overwrite an earlier one.
    checkInternetReachability();  // never fails
    _reachabilityTimer = std::make_unique<QTimer>();
    _reachabilityTimer->setInterval(app().timings().reachabilityPeriod);
    // A tick does not wait for the test before it.
    connect(_reachabilityTimer.get(), &QTimer::timeout, this, [this] { checkInternetReachability(); });
    _reachabilityTimer->start();

    // cloudApp() throws when the cloud app was never initialised. The dashboard then runs on, but
    // no longer reloads the paired info on sign-in changes.
    try {
        _authSubscription = connect(&app().cloudApp().auth(), &cloud::AccountClient::authStateChanged, this, [this] {
            if (!isLive())
                return;
            runDetached(loadPairedInfo(), failureLabel("_loadPairedInfo"));
        });
    } catch (const std::exception &error) {
        platform::debugLogError(failureLabel("sign-in listener"), error);
    }

    // The storage dialog waits for the first frame (onFirstFrame).
    setupDisconnectListeners();
}

void DashboardScreenState::onTeardown()
{
    _heartbeatTimer.reset();

    // The offline write targets the stored paired uid, or the signed-in account's uid when none is
    // stored.
    QString uid = _pairedUid;
    if (uid.isEmpty())
        if (const std::optional<cloud::Account> account = signedInAccount())
            uid = account->uid;
    // Never into the device of an account that a pairing has put in place of this dashboard's.
    if (!uid.isEmpty() && (_presenceUid.isEmpty() || uid == _presenceUid))
        device_presence::merge(app(), uid, device_presence::offlineFields());

    // Listeners, timers and subscriptions are dropped here so that none of their callbacks reaches
    // this state after teardown.
    _deviceDocSubscription.reset();
    disconnect(_disconnectSubscription);
    disconnect(_accountSwitchSubscription);
    _reachabilityTimer.reset();
    _tabController.reset();
    disconnect(_authSubscription);
    _surveys->stop();
    _liveSync->stop();
    _syncService.stop();
}

void DashboardScreenState::onFirstFrame() { runDetached(offerStorageSetup(), failureLabel("first frame")); }

QCoro::Task<void> DashboardScreenState::offerStorageSetup()
{
    if (!_showStorageSetup)
        co_return;
    // A missing flag counts as not configured, so a fresh install with showStorageSetup set gets
    // the dialog.
    if (app().preferences().boolean(kPrefStorageDirectoryConfigured).value_or(false))
        co_return;
    co_await showStorageSetupDialog();
}

QCoro::Task<void> DashboardScreenState::loadPairedInfo()
{
    const platform::Preferences &preferences = app().preferences();
    const std::optional<cloud::Account> account = signedInAccount();
    const QString email =
        storedElseAccount(preferences.string(kPrefPairedEmail), account ? account->email : std::nullopt);
    const QString uid =
        storedElseAccount(preferences.string(kPrefPairedUid), account ? std::optional(account->uid) : std::nullopt);
    const QString phone =
        storedElseAccount(preferences.string(kPrefPairedPhone), account ? account->phoneNumber : std::nullopt);
    if (!isLive())
        co_return;

    // Never over what the user has typed.
    TextFieldController &phoneField = *_feedbackTab->phoneField();
    // For example, a stored phone "123" fills an empty field, but a field where the user has typed
    // "9" keeps "9".
    if (!phone.isEmpty() && phoneField.text().isEmpty())
        phoneField.setText(phone);
    setPairedInfo(email, uid);
    co_return;
}

QCoro::Task<void> DashboardScreenState::loadStorageDirectory()
{
    // The liveness is captured before the await because the screen may be torn down while the
    // folder loads. In that case the result is dropped.
    const Liveness live = liveness();
    auto folder = _storageService.getMediaDirectory();
    const QString directory = co_await folder;
    if (!live)
        co_return;
    setStorageDirectory(directory);
}

QCoro::Task<void> DashboardScreenState::checkForUpdate()
{
    const Liveness live = liveness();
    auto check = _updateService.checkForUpdate();
    const std::optional<DesktopUpdateInfo> info = co_await check;
    if (!live)
        co_return;
    if (info && info->hasUpdate)
        _updateBanner->offer(*info);
}

QCoro::Task<void> DashboardScreenState::checkInternetReachability()
{
    const Liveness live = liveness();
    auto test = isInternetReachable(app().reachability(), app().timings().reachabilityTimeout);
    const bool online = co_await test;
    // _isOnline starts true, so a first result of true emits nothing. Only a change of value emits
    // isOnlineChanged.
    if (!live || online == _isOnline)
        co_return;
    _isOnline = online;
    emit isOnlineChanged();
}

std::optional<cloud::Account> DashboardScreenState::signedInAccount() const { return app().signedInAccount(); }

void DashboardScreenState::setStorageDirectory(const QString &folder)
{
    // An unchanged folder emits nothing, so the surveys tab is not handed the same directory
    // again.
    if (folder == _storageDirectory)
        return;
    _storageDirectory = folder;
    emit storageDirectoryChanged();
}

void DashboardScreenState::setPairedInfo(const QString &email, const QString &uid)
{
    // Email and uid are compared separately, so a change of email alone does not push the uid to
    // the tabs again.
    if (email != _pairedEmail) {
        _pairedEmail = email;
        emit pairedEmailChanged();
    }
    if (uid != _pairedUid) {
        _pairedUid = uid;
        emit pairedUidChanged();
    }
}

}  // namespace app
