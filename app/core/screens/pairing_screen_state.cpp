/*
 * Runs the pairing screen: on start it subscribes to the account client's sign-in changes and the
 * HTTP server's auth success, then starts a session that picks a uuid, looks up a LAN address,
 * publishes the QR payload, writes a pending cloud document and polls it on a timer. A poll that
 * finds the session authorised with a token, a sign-in change, or a server auth success all lead
 * to _completePairing, which _isCompleting limits to one run at a time. Every field change goes
 * through publish, which compares against _shown and signals only the properties that moved.
 * Teardown drops both subscriptions and cleans up the session.
 */
#include "app/core/screens/pairing_screen_state.h"

#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/host_info.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_completion.h"
#include "app/core/screens/pairing_session.h"
#include "app/core/screens/shown_values.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/lan_address.h"
#include "app/core/services/mdns_service.h"
#include "platform/cloud/cloud_app.h"
#include "platform/cloud/document_fields.h"
#include "platform/debug_log.h"
#include "platform/preferences.h"
#include "platform/uuid.h"

namespace app {

namespace {

// Started without waiting; a failure is not the user's concern.
QCoro::Task<void> deleteSessionDocument(AppContext &context, QString path)
{
    // The path is a by-value parameter, so the coroutine frame holds its own copy after the
    // caller's temporary is gone; any exception from the deletion ends here.
    try {
        auto deletion = context.cloudApp().database().deleteDocument(path);
        co_await deletion;
    } catch (const std::exception &) {
    }
}

}  // namespace

PairingScreenState::PairingScreenState(AppContext &app, QObject *parent) : ScreenState(app, parent)
{
    // Seeds _shown with the starting values (no session, empty QR text, kStatusPreparing, not
    // completing), so the first publish signals only what then differs.
    _shown = {hasSession(), qrText(), statusLine(), isCompleting()};
}

PairingScreenState::~PairingScreenState() = default;

void PairingScreenState::onStart()
{
    try {
        // A throw from reaching the account client is caught here, so the server-event
        // subscription and the session below still start.
        _authSubscription = connect(&app().cloudApp().auth(), &cloud::AccountClient::authStateChanged, this,
                                    &PairingScreenState::_onAuthStateChanged);
    } catch (const std::exception &error) {
        // Without the account client only the LAN route and the poll can pair.
        platform::debugLogError(QStringLiteral("PairingScreen sign-in listener error: "), error);
    }
    _authSuccessSubscription =
        connect(&app().serverEvents(), &HttpServerEvents::onAuthSuccess, this, &PairingScreenState::_onAuthSuccess);
    _startPairingSession();
}

void PairingScreenState::onTeardown()
{
    // The handlers also check isLive, which teardown has already set false before calling
    // onTeardown.
    disconnect(_authSubscription);
    disconnect(_authSuccessSubscription);
    _cleanupSession();
}

void PairingScreenState::regenerateQrCode()
{
    // It catches its own errors.
    _startPairingSession();
}

QCoro::Task<void> PairingScreenState::_startPairingSession()
{
    // Example: the first start sets _sessionStarts to 1; a regenerate during the address lookup
    // makes it 2, so after its wait the first start finds isNewest false and returns without
    // touching any field.
    const Liveness live = liveness();
    const quint64 start = ++_sessionStarts;
    // A start that the teardown or a newer start overtook during a wait leaves no trace.
    const auto isNewest = [this, live, start] { return live && start == _sessionStarts; };
    AppContext &context = app();
    try {
        // _sessionId still names the previous session here, so its poll stops and its document is
        // deleted before the new id is stored.
        _cleanupSession();
        const QString sessionId = platform::uuidV4();
        auto lookup = _getLocalIp();
        const std::optional<QString> lanAddress = co_await lookup;
        if (!isNewest())
            co_return;

        const HostInfo host = context.hostInfo();
        // Without a LAN address both the QR payload and the document carry an empty ip.
        const QString ip = lanAddress.value_or(QString());
        _sessionId = sessionId;
        _qrData = pairingQrPayload(sessionId, host, ip);
        _statusMessage = kStatusWaiting;
        _isCompleting = false;
        publish();

        const QString path = pairingSessionPath(sessionId);
        try {
            const cloud::Map document = pendingSessionDocument(host, ip);
            auto write = context.cloudApp().database().setDocument(path, document);
            co_await write;
        } catch (const std::exception &) {
            // The QR code stays and the poll runs: the phone may still reach the document.
        }
        // Overtaken during the write: the newer start's cleanup or the teardown has deleted this document, after
        // the write, as the database keeps the order of its calls.
        if (!isNewest())
            co_return;
        // The poll starts only after the write, so the first read can already find the document.
        _startPoll(sessionId);
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("PairingScreen _startPairingSession error: "), error);
    }
}

QCoro::Task<std::optional<QString>> PairingScreenState::_getLocalIp()
{
    try {
        // No wait happens here; a throw from listing the interfaces or from choosing one gives
        // nullopt.
        co_return chooseLanAddress(app().networkInterfaces()());
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

void PairingScreenState::_cleanupSession()
{
    // The timer is only stopped here; _startPoll replaces it.
    if (_pollTimer)
        _pollTimer->stop();
    // _sessionId is kept, so a second cleanup of the same session issues another deletion of the
    // same path.
    if (_sessionId)
        deleteSessionDocument(app(), pairingSessionPath(*_sessionId));
}

void PairingScreenState::_startPoll(const QString &sessionId)
{
    // Replacing the unique_ptr destroys the previous timer, which nulls the QPointer its lambda
    // captured.
    _pollTimer = std::make_unique<QTimer>();
    _pollTimer->setInterval(app().timings().pairingPoll);
    connect(_pollTimer.get(), &QTimer::timeout, this,
            [this, sessionId, timer = QPointer<QTimer>(_pollTimer.get())] { _checkPairingSession(sessionId, timer); });
    _pollTimer->start();
}

QCoro::Task<void> PairingScreenState::_checkPairingSession(QString sessionId, QPointer<QTimer> timer)
{
    const Liveness live = liveness();
    if (!live)
        co_return;
    AppContext &context = app();
    try {
        const QString path = pairingSessionPath(sessionId);
        auto read = context.cloudApp().database().getDocument(path);
        const cloud::DocumentSnapshot session = co_await read;
        // Liveness is tested again because the screen may have been torn down during the read.
        if (!session.exists || !live || session.fields.isEmpty())
            co_return;

        const std::optional<QString> token = cloud::textField(session.fields, QStringLiteral("token"));
        const std::optional<QString> status = cloud::textField(session.fields, QStringLiteral("status"));
        const cloud::Value *paired = cloud::presentField(session.fields, QStringLiteral("paired"));
        const std::optional<QString> uid = cloud::textField(session.fields, QStringLiteral("uid"));
        const std::optional<QString> email = cloud::textField(session.fields, QStringLiteral("email"));

        // Either marker counts: status "pending" with paired true passes, but paired stored as the
        // text "true" does not, as isBool is required.
        const bool authorized =
            status == kPairingStatusAuthorized || (paired && paired->isBool() && paired->toBool());
        // Without a non-empty token the session is not complete yet and the next tick reads it
        // again.
        if (!authorized || !token || token->isEmpty())
            co_return;

        // Checks already in flight that also find the session authorised are turned away by
        // _isCompleting in _completePairing.
        if (timer)
            timer->stop();
        _setStatusMessage(kStatusAuthorizing);
        auto completion = _completePairing(email.value_or(QString()), uid.value_or(QString()), *token);
        co_await completion;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Pairing check error: "), error);
    }
}

void PairingScreenState::_onAuthStateChanged(const std::optional<cloud::Account> &account)
{
    // A nullopt account means nobody is signed in; completion without a token takes the current
    // account.
    if (!account || !isLive() || _isCompleting)
        return;
    // It ends its own failures in the status line.
    _completePairing(account->email.value_or(QString()), account->uid);
}

void PairingScreenState::_onAuthSuccess(const QString &uid)
{
    if (!isLive() || _isCompleting)
        return;
    const std::optional<cloud::Account> account = app().signedInAccount();
    // The uid comes from the server event; the email comes from the signed-in account when there
    // is one, else it stays empty.
    _completePairing(account ? account->email.value_or(QString()) : QString(), uid);
}

QCoro::Task<void> PairingScreenState::_completePairing(QString email, QString uid, std::optional<QString> customToken)
{
    // The flag is set before the first wait, so calls from the poll, a sign-in change or the
    // server event are refused while this runs; it is cleared again only on failure.
    if (_isCompleting)
        co_return;
    _isCompleting = true;
    const Liveness live = liveness();
    if (live)
        _statusMessage = kStatusVerified;
    publish();
    if (_pollTimer)
        _pollTimer->stop();

    AppContext &context = app();
    try {
        cloud::AccountClient &auth = context.cloudApp().auth();
        // Any sign-in change this raises reaches _onAuthStateChanged while _isCompleting is set,
        // so it starts nothing.
        if (customToken && !customToken->isEmpty()) {
            if (live)
                _setStatusMessage(kStatusSigningIn);
            auto signIn = auth.signInWithCustomToken(*customToken);
            const cloud::Account account = co_await signIn;
            platform::debugLog(QStringLiteral("Desktop signed in successfully with custom token: ") + account.uid);
            uid = account.uid;
            email = account.email.value_or(QString());
            context.pairing().pairingEstablished();
        } else if (const std::optional<cloud::Account> account = auth.currentAccount()) {
            if (!account->uid.isEmpty())
                uid = account->uid;
            if (account->email && !account->email->isEmpty())
                email = *account->email;
        }

        PairingCompletion &pairing = context.pairing();
        pairing.rememberAccount(uid, email);
        // After a teardown its own cleanup has run already, and this state may be gone.
        if (live)
            _cleanupSession();
        auto marked = pairing.announceAndMarkPaired(uid);
        co_await marked;

        // After teardown the account is remembered and announced, but no dashboard opens.
        if (!live)
            co_return;
        pairing.openDashboard(email);
    } catch (const std::exception &error) {
        if (!live)
            co_return;
        // Clearing the flag lets a regenerated session or a later sign-in try again; the status
        // reads kStatusFailedPrefix followed by the error text.
        _isCompleting = false;
        _statusMessage = kStatusFailedPrefix + platform::errorText(error);
        publish();
    }
}

void PairingScreenState::_setStatusMessage(const QString &message)
{
    _statusMessage = message;
    publish();
}

void PairingScreenState::publish()
{
    // Example: the first publish of a session moves hasSession from false to true, qrText from
    // empty to the payload and statusLine from preparing to waiting, giving three signals and none
    // for isCompleting.
    if (updateShown(_shown.hasSession, hasSession()))
        emit hasSessionChanged();
    if (updateShown(_shown.qrText, qrText()))
        emit qrTextChanged();
    if (updateShown(_shown.statusLine, statusLine()))
        emit statusLineChanged();
    if (updateShown(_shown.isCompleting, isCompleting()))
        emit isCompletingChanged();
}

}  // namespace app
