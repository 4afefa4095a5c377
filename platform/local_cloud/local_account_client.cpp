/*
 * The local cloud's account client. Sign-in verifies a custom token with the project secret and
 * the injected clock, then fills in the account from its record in the local store. setCurrent,
 * used by both sign-in and sign-out, saves the account to the auth-state file and queues
 * authStateChanged. The constructor reads that file back so that a signed-in account survives a
 * restart.
 */
#include "platform/local_cloud/local_account_client.h"

#include "platform/cloud/cloud_error.h"
#include "platform/debug_log.h"
#include "platform/local_cloud/custom_token.h"
#include "platform/local_cloud/project_secret.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QTimer>

#include <nlohmann/json.hpp>

namespace local_cloud {

namespace {

using json = nlohmann::ordered_json;

// Caps how many bytes restoreState reads from the auth-state file.
constexpr qint64 kMaxStateFileBytes = 64 * 1024;

void putOptional(json &object, const char *key, const std::optional<QString> &value)
{
    if (value)
        object[key] = value->toStdString();
}

// An absent key and a value that is not a string both read as no value.
std::optional<QString> takeOptional(const json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

}  // namespace

LocalAccountClient::LocalAccountClient(const CloudFolder &folder, QObject *parent)
    : LocalAccountClient(folder, [] { return QDateTime::currentSecsSinceEpoch(); }, parent)
{
}

LocalAccountClient::LocalAccountClient(const CloudFolder &folder, Clock clock, QObject *parent)
    : cloud::AccountClient(parent), _folder(folder), _clock(std::move(clock)),
      _store(std::make_unique<LocalStore>(folder.databaseFile()))
{
    _current = restoreState();
}

LocalAccountClient::~LocalAccountClient() = default;

QCoro::Task<cloud::Account> LocalAccountClient::signInWithCustomToken(const QString &token)
{
    const QByteArray secret = loadOrCreateProjectSecret(_folder);
    // verifyCustomToken throws before the store is touched or the current account changes, so a
    // rejected token leaves the signed-in account as it was.
    const CustomTokenClaims claims = verifyCustomToken(token, secret, _clock());

    std::optional<AccountRecord> record;
    // record is captured by reference; it stays valid because this coroutine frame outlives the
    // awaited run.
    co_await _store->run([&](StoreConnection &c) { record = c.readAccount(claims.uid); });

    // An account without a record carries only its uid.
    cloud::Account account{claims.uid, std::nullopt, std::nullopt, std::nullopt};
    if (record)
        account = cloud::Account{claims.uid, record->email, record->displayName, record->phoneNumber};
    setCurrent(account);
    co_return account;
}

QCoro::Task<void> LocalAccountClient::signOut()
{
    // Signing out while nobody is signed in writes no file and emits no signal.
    if (_current)
        setCurrent(std::nullopt);
    co_return;
}

void LocalAccountClient::setCurrent(std::optional<cloud::Account> account)
{
    _current = std::move(account);
    saveState();
    // Listeners hear of it after the caller's current step, like the hosted client's event stream.
    QTimer::singleShot(0, this, [this, state = _current] { emit authStateChanged(state); });
}

std::optional<cloud::Account> LocalAccountClient::restoreState() const
{
    QFile file(_folder.authStateFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.read(kMaxStateFileBytes);
    // With exceptions off, bad JSON yields a discarded value that is not an object, so a corrupt
    // file reads as signed out.
    const json state = json::parse(text.constBegin(), text.constEnd(), nullptr, /*allow_exceptions=*/false);
    const std::optional<QString> uid = state.is_object() ? takeOptional(state, "uid") : std::nullopt;
    // An empty uid also counts as signed out.
    if (!uid || uid->isEmpty())
        return std::nullopt;
    return cloud::Account{*uid, takeOptional(state, "email"), takeOptional(state, "displayName"),
                          takeOptional(state, "phoneNumber")};
}

void LocalAccountClient::saveState() const
{
    try {
        if (!_current) {
            // Signing out removes the file rather than writing an empty state.
            QFile::remove(_folder.authStateFile());
            return;
        }
        _folder.ensureExists();
        json state = {{"uid", _current->uid.toStdString()}};
        putOptional(state, "email", _current->email);
        putOptional(state, "displayName", _current->displayName);
        putOptional(state, "phoneNumber", _current->phoneNumber);
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
        // write leaves the previous state in place.
        QSaveFile file(_folder.authStateFile());
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot open the auth-state file");
        // Readable and writable by the owner only.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        file.write(QByteArray::fromStdString(state.dump()));
        if (!file.commit())
            throw std::runtime_error("cannot write the auth-state file");
    } catch (const std::exception &e) {
        // The sign-in itself stands; only the next start will not find it.
        platform::debugLogError(QStringLiteral("Local account state save error: "), e);
    }
}

}  // namespace local_cloud
