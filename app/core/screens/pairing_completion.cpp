#include "app/core/screens/pairing_completion.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/device_presence.h"
#include "app/core/screens/host_info.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "platform/async/deadline.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"

namespace app {

namespace {

// One key: the marks of every account take turns, as a pairing of another account replaces the one before.
const QString kMarkTurn = QStringLiteral("mark");

// Announces the PC under the account's uid in place of its start-up token, after starting the upload server
// that a remote disconnect stopped, so that the phone finds a server where the announcement points. A failed
// start is logged and the announcement still follows, as at start-up. Started without waiting.
QCoro::Task<void> serveAndAnnounce(HttpServerService &server, MdnsService &mdns, QString uid)
{
    try {
        auto start = server.start();
        co_await start;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("HttpServerService start error: "), error);
    }
    try {
        auto stop = mdns.stop();
        co_await stop;
        auto start = mdns.start(uid);
        co_await start;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("MdnsService restart error: "), error);
    }
}

QString successMessage(const QString &email)
{
    return email.isEmpty() ? QStringLiteral("Pairing successful!")
                           : QStringLiteral("Paired successfully with ") + email + QStringLiteral("!");
}

}  // namespace

PairingCompletion::PairingCompletion(AppContext &context, QObject *parent) : QObject(parent), _context(context)
{
    // Heard before any dashboard listens: a dashboard that opens later still ends the pairing.
    connect(&context.serverEvents(), &HttpServerEvents::onDisconnectRequested, this,
            [this] { _pendingDisconnect = true; });
}

void PairingCompletion::pairingEstablished()
{
    _pendingDisconnect = false;
    _markedUid.clear();
}

QCoro::Task<void> PairingCompletion::lanPairing(QString uid)
{
    pairingEstablished();
    auto marked = announceAndMarkPaired(uid);
    co_await marked;
}

void PairingCompletion::rememberAccount(const QString &uid, const QString &email)
{
    platform::Preferences &preferences = _context.preferences();
    if (!uid.isEmpty())
        preferences.setString(kPrefPairedUid, uid);
    if (!email.isEmpty())
        preferences.setString(kPrefPairedEmail, email);
    // The server may still hold the account of a pairing that a sign-out ended.
    if (!uid.isEmpty())
        _context.server().setPairedUid(uid);
}

QCoro::Task<void> PairingCompletion::announceAndMarkPaired(QString uid)
{
    if (uid.isEmpty())
        co_return;
    auto turn = _marks.take(kMarkTurn);
    const OneAtATime::Turn held = co_await turn;
    if (_markedUid == uid)
        co_return;

    serveAndAnnounce(_context.server(), _context.mdns(), uid);
    try {
        const cloud::Map fields = device_presence::pairedFields(_context.hostInfo().hostname);
        auto write = _context.cloudApp().database().setDocument(device_presence::documentPath(uid), fields,
                                                                cloud::WriteMode::Merge);
        auto written = platform::awaitWithin(std::move(write), kMarkTimeout, QStringLiteral("The paired mark"));
        co_await written;
        _markedUid = uid;
    } catch (const std::exception &) {
        // The pairing holds without it; the dashboard's presence then writes the document as it always does.
    }
}

QCoro::Task<bool> PairingCompletion::takeMarkedPaired(QString uid)
{
    auto turn = _marks.take(kMarkTurn);
    const OneAtATime::Turn held = co_await turn;
    if (uid.isEmpty() || _markedUid != uid)
        co_return false;
    _markedUid.clear();
    co_return true;
}

void PairingCompletion::openDashboard(const QString &email)
{
    _context.snackBars().show(successMessage(email), SnackBarMessenger::Tone::Success,
                              PairingScreenState::kSuccessSnackBarDuration);
    _context.navigator().replaceWith<DashboardScreenState>(_context, PairingScreenState::kDashboardSettingsTab, true);
}

bool PairingCompletion::takePendingDisconnect()
{
    const bool pending = _pendingDisconnect;
    _pendingDisconnect = false;
    return pending;
}

}  // namespace app
