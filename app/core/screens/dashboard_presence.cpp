// The dashboard's presence in the paired account, and the end of the pairing asked for by the phone.

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/device_presence.h"
#include "app/core/screens/host_info.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_completion.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "app/core/services/sync_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

#include <memory>

namespace app {

const QString DashboardScreenState::kLanDisconnectMessage =
    QStringLiteral("मोबाइल ऐप द्वारा डिस्कनेक्ट किया गया (Disconnected from mobile app)");
const QString DashboardScreenState::kDeviceDisconnectMessage = QStringLiteral("मोबाइल ऐप से कनेक्शन हटा दिया गया है");

namespace {

// What a remote disconnect forgets, in this order. The paired e-mail stays.
const QStringList kKeysForgottenOnRemoteDisconnect = {
    QStringLiteral("paired_device_id"), QStringLiteral("paired_device_name"), QStringLiteral("paired_device_os"),
    kPrefPairedUid, QStringLiteral("paired_at"), kPrefStorageDirectoryConfigured,
};

const QString kFirstWriteFailure = QStringLiteral("Error updating desktop device status in Firestore: ");
const QString kListenerFailure = QStringLiteral("Device Firestore listener error: ");

// Nobody awaits the disconnect; a failure of its stops or of the preferences ends it here, the guard left set.
QCoro::Task<void> runDisconnect(QCoro::Task<void> sequence)
{
    try {
        co_await sequence;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("DashboardScreen _handleRemoteDisconnect error: "), error);
    }
}

// The presence and an account switch catch their own failures: no preferences store or no cloud app leaves the
// LAN road working.
QCoro::Task<void> runPresence(QCoro::Task<void> work)
{
    try {
        co_await work;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("DashboardScreen presence error: "), error);
    }
}

// The account that the LAN pairing has signed in and remembered: the same end as every pairing.
QCoro::Task<void> switchAccount(AppContext &context, QString uid, Liveness live)
{
    const std::optional<cloud::Account> account = context.signedInAccount();
    QString email;
    if (account && account->uid == uid && account->email)
        email = *account->email;
    PairingCompletion &pairing = context.pairing();
    pairing.rememberAccount(uid, email);
    auto marked = pairing.announceAndMarkPaired(uid);
    co_await marked;
    if (live)
        pairing.openDashboard(email);
}

}  // namespace

void DashboardScreenState::setupDisconnectListeners()
{
    _disconnectSubscription = connect(&app().serverEvents(), &HttpServerEvents::onDisconnectRequested, this, [this] {
        if (isLive())
            runDisconnect(handleRemoteDisconnect(kLanDisconnectMessage));
    });
    // Asked for before this dashboard listened: after its start, as the event would have come.
    if (app().pairing().takePendingDisconnect()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (isLive())
                    runDisconnect(handleRemoteDisconnect(kLanDisconnectMessage));
            },
            Qt::QueuedConnection);
    }
    _accountSwitchSubscription =
        connect(&app().serverEvents(), &HttpServerEvents::onAuthSuccess, this, &DashboardScreenState::followAccountSwitch);
    runPresence(startPresence());
}

void DashboardScreenState::stopDisconnectListeners()
{
    _deviceDocSubscription.reset();
    disconnect(_disconnectSubscription);
}

QCoro::Task<void> DashboardScreenState::startPresence()
{
    std::optional<QString> uid = app().preferences().string(kPrefPairedUid);
    if (!uid) {
        if (const std::optional<cloud::Account> account = signedInAccount())
            uid = account->uid;
    }
    if (!uid || uid->isEmpty())
        co_return;
    _presenceUid = *uid;

    // Right after this PC's own pairing marked the document "paired", the phone's answer may be in it already:
    // the rule starts as having seen the pairing, and the first write leaves the status as it is.
    const Liveness live = liveness();
    auto marked = app().pairing().takeMarkedPaired(*uid);
    const bool pairedJustNow = co_await marked;
    if (!live || _isHandlingDisconnect)
        co_return;

    const QString hostname = app().hostInfo().hostname;
    device_presence::merge(app(), *uid,
                           pairedJustNow ? device_presence::sightingFields(hostname)
                                         : device_presence::onlineFields(hostname),
                           kFirstWriteFailure);

    _heartbeatTimer = std::make_unique<QTimer>();
    _heartbeatTimer->setInterval(app().timings().heartbeat);
    connect(_heartbeatTimer.get(), &QTimer::timeout, this, [this, heartbeatUid = *uid] {
        if (isLive())
            device_presence::merge(app(), heartbeatUid, device_presence::heartbeatFields());
    });
    _heartbeatTimer->start();

    _deviceDocSubscription.reset();
    auto rule = std::make_shared<device_presence::DisconnectRule>(pairedJustNow);
    _deviceDocSubscription = app().cloudApp().database().listenDocument(
        device_presence::documentPath(*uid),
        [this, rule](const cloud::DocumentSnapshot &state) {
            if (isLive() && rule->endsPairing(state))
                runDisconnect(handleRemoteDisconnect(kDeviceDisconnectMessage));
        },
        [](const cloud::CloudError &error) { platform::debugLogError(kListenerFailure, error); });
}

void DashboardScreenState::followAccountSwitch(const QString &uid)
{
    if (!isLive() || _isHandlingDisconnect || uid.isEmpty() || uid == _presenceUid)
        return;
    runPresence(switchAccount(app(), uid, liveness()));
}

QCoro::Task<void> DashboardScreenState::handleRemoteDisconnect(QString message)
{
    // Whichever road brought it, this is the unpairing that was asked for.
    app().pairing().clearPendingDisconnect();
    if (_isHandlingDisconnect)
        co_return;
    _isHandlingDisconnect = true;

    _heartbeatTimer.reset();
    _deviceDocSubscription.reset();
    disconnect(_disconnectSubscription);
    _syncService.stop();

    // The screen may be gone after any wait below: from here on only what the application owns is used.
    AppContext &context = app();
    const Liveness live = liveness();
    auto mdnsStop = context.mdns().stop();
    co_await mdnsStop;
    // Only a new pairing starts the server again.
    auto serverStop = context.server().stop();
    co_await serverStop;
    platform::Preferences &preferences = context.preferences();
    for (const QString &key : kKeysForgottenOnRemoteDisconnect)
        preferences.remove(key);
    try {
        cloud::AccountClient &accounts = context.cloudApp().auth();
        auto signOut = accounts.signOut();
        co_await signOut;
    } catch (const std::exception &) {
        // The pairing is forgotten either way.
    }

    if (!live)
        co_return;
    context.snackBars().show(message, SnackBarMessenger::Tone::Disconnect);
    context.navigator().replaceWith<PairingScreenState>(context);
}

}  // namespace app
