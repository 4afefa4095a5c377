#include "app/core/services/http_server_service.h"

#include "app/core/preference_keys.h"
#include "app/core/services/chunk_receiver.h"
#include "app/core/services/lan_routes.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
#include "app/core/services/upload_files.h"
#include "app/core/services/worker_task.h"
#include "platform/debug_log.h"
#include "platform/folders.h"
#include "platform/http/http_router.h"
#include "platform/http/http_server.h"
#include "platform/http/json_body.h"
#include "platform/http/request_log.h"
#include "platform/process/process_launcher.h"
#include "platform/settings_preferences.h"
#include "platform/uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

#include <qcoro/qcorofuture.h>

using nlohmann::ordered_json;

namespace {

const QByteArray kUserIdHeader = QByteArrayLiteral("x-user-id");

std::string utf8(const QString &text) { return text.toStdString(); }

http::Response pairingFailed()
{
    return http::Response::json(500, ordered_json{{"error", "Failed to establish paired session: missing UID"}});
}

// The sign-in error without the token, should the account client have quoted it.
QString withoutToken(QString text, const QString &token)
{
    if (!token.isEmpty())
        text.replace(token, QStringLiteral("<token>"));
    return text;
}

platform::Preferences &requiredPreferences(const HttpServerService::Dependencies &dependencies)
{
    if (!dependencies.preferences)
        throw std::invalid_argument("HttpServerService needs a preferences store");
    return *dependencies.preferences;
}

// Requests wait for the purge at start: none may see a session that it is about to remove. The server
// outlives its service for a moment (deferred deletion): a request that reaches it then, or whose wait ends
// then, is refused in its route's form instead of running on the service's remains.
QCoro::Task<http::Response> answerAfter(QFuture<void> purged, std::shared_ptr<const bool> alive,
                                        http::BodyPlanner plans, http::Handler handler, http::Request &request)
{
    if (!purged.isFinished())
        co_await purged;
    if (!*alive)
        co_return plans(request).error(503, QString::fromLatin1(HttpServerService::kStoppedText));
    auto answered = handler(request);
    co_return co_await answered;
}

http::Handler afterPurge(QFuture<void> purged, std::shared_ptr<const bool> alive, http::BodyPlanner plans,
                         http::Handler handler)
{
    return [purged, alive = std::move(alive), plans = std::move(plans),
            handler = std::move(handler)](http::Request &request) {
        return answerAfter(purged, alive, plans, handler, request);
    };
}

// Removes the temporary files older than the cut-off that no session names. A session's file is known by
// the upload id its name ends in, not by its path: the stored path may spell the folder another way.
QCoro::Task<void> removeOrphanedTempFiles(std::shared_ptr<UploadSessionStore> db, QString tempFolder,
                                          qint64 cutoffMillis)
{
    // Left by sessions whose rows went without their files (as older versions removed them).
    const QString prefix = QLatin1String(upload_files::kTempFilePrefix);
    auto listed = worker_task::run([tempFolder, cutoffMillis, prefix] {
        QHash<QString, QString> old;  // upload id -> file
        const QFileInfoList files = QDir(tempFolder).entryInfoList({prefix + u'*'},
                                                                   QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : files) {
            if (!file.isSymLink() && file.lastModified().toMSecsSinceEpoch() < cutoffMillis)
                old.insert(file.fileName().mid(prefix.size()), file.absoluteFilePath());
        }
        return old;
    });
    const QHash<QString, QString> old = co_await listed;
    if (old.isEmpty())
        co_return;
    auto looked = db->knownUploadIds(old.keys());
    const QSet<QString> known = co_await looked;
    QStringList orphans;
    for (auto file = old.cbegin(); file != old.cend(); ++file) {
        if (!known.contains(file.key()))
            orphans << file.value();
    }
    auto removed = upload_files::removeInBatches(orphans);
    co_await removed;
}

// The purge at start: unfinished sessions created before the cut-off, with their temporary files, and the
// temporary files of that age that no session names. The database made new by this start goes to the disk
// at its end.
QCoro::Task<void> purgeExpiredSessions(std::shared_ptr<UploadSessionStore> db, QString tempFolder, qint64 cutoff)
{
    auto selected = db->expiredFilePaths(cutoff);
    const QStringList files = co_await selected;
    // Gone already, or not removable: the rows go all the same.
    auto deleted = upload_files::removeInBatches(files);
    co_await deleted;
    auto removed = db->removeExpired(cutoff);
    co_await removed;
    auto orphans = removeOrphanedTempFiles(db, tempFolder, cutoff);
    co_await orphans;
    db->database().flushNewFile();
}

}  // namespace

HttpServerService::HttpServerService(Dependencies dependencies)
    : _deps(std::move(dependencies)),
      _ownTransfers(_deps.transfers ? nullptr : std::make_unique<TransferManager>()),
      _ownStorage(_deps.storage ? nullptr
                                : std::make_unique<StorageSettingsService>(requiredPreferences(_deps),
                                                                           _deps.documentsFolder,
                                                                           platform::SystemProcessLauncher::shared())),
      _transfers(_deps.transfers ? *_deps.transfers : *_ownTransfers),
      _storage(_deps.storage ? *_deps.storage : *_ownStorage),
      _chunkBuffers(std::make_shared<ChunkBufferPool>())
{
    if (!_deps.clock)
        _deps.clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (_deps.tempFolder.isEmpty())
        _deps.tempFolder = platform::tempFolder();
    if (!_deps.events)
        _ownEvents = std::make_unique<HttpServerEvents>();
    _events = _deps.events ? _deps.events : _ownEvents.get();
    _idGenerator = _deps.idGenerator ? _deps.idGenerator : std::function<QString()>(&platform::uuidV4);
}

HttpServerService::~HttpServerService()
{
    *_alive = false;
    // Its deletion is deferred: no request may reach this object once it is gone.
    if (_server)
        _server->close();
}

void HttpServerService::DeleteLater::operator()(http::Server *server) const
{
    // The server may be stopped from inside one of its own handlers.
    server->deleteLater();
}

bool HttpServerService::isListening() const { return _server && _server->isListening(); }

quint16 HttpServerService::serverPort() const { return _server ? _server->port() : 0; }

std::shared_ptr<http::Router> HttpServerService::_buildRoutes()
{
    return lanRoutes({
        .ping = [this](http::Request &request) { return _handlePing(request); },
        .authToken = [this](http::Request &request) { return _handleAuthToken(request); },
        .uploadInit = [this](http::Request &request) { return _handleInit(request); },
        .uploadStatus = [this](http::Request &request) { return _handleStatus(request); },
        .uploadChunk = [this](http::Request &request) { return _handleChunk(request); },
        .uploadComplete = [this](http::Request &request) { return _handleComplete(request); },
        .mediaDelete = [this](http::Request &request) { return _handleDeleteMedia(request); },
        .disconnect = [this](http::Request &request) { return _handleDisconnect(request); },
        .chunkReceiver = [this](const http::Request &, const QStringList &params) { return _chunkReceiverFor(params); },
    });
}

QCoro::Task<void> HttpServerService::start()
{
    if (_server)
        co_return;
    if (!_db)
        co_await _initDb();
    auto capacity = worker_task::run([folder = _deps.tempFolder] { return upload_files::fileSystemCapacity(folder); });
    _tempCapacity = co_await capacity;
    // Before any completion can start a new copy under the same name, and before the purge, which
    // forgets where the completions of expired sessions were headed.
    co_await _removeInterruptedCopies();
    const std::shared_ptr<const http::Router> routes = _buildRoutes();
    http::ServerOptions options;
    options.bodyPlans = http::Router::bodyPlannerFor(routes);
    auto purge = std::make_shared<QPromise<void>>();
    purge->start();
    const QFuture<void> purged = purge->future();
    std::unique_ptr<http::Server, DeleteLater> server(
        new http::Server(
            http::logRequests(afterPurge(purged, _alive, options.bodyPlans, http::Router::handlerFor(routes))),
            options));
    server->listen(_deps.address, _deps.port);
    _server = std::move(server);
    _purged = purged;
    platform::debugLog(QStringLiteral("HttpServerService: Upload server listening on %1:%2")
                           .arg(_server->address().toString())
                           .arg(_server->port()));
    _purgeAfterStart(std::move(purge));
}

QCoro::Task<void> HttpServerService::_purgeAfterStart(std::shared_ptr<QPromise<void>> done)
{
    // Touches nothing of the service after its first wait: the service may be gone before the purge ends.
    try {
        auto cleaned = purgeExpiredSessions(_db, _deps.tempFolder, _deps.clock() - kSessionLifetimeMs);
        co_await cleaned;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("HttpServerService start error: "), error);
    } catch (...) {
        // Whatever failed, the requests that wait for the purge must be answered.
        platform::debugLogError(QStringLiteral("HttpServerService start error: "), QStringLiteral("unknown error"));
    }
    done->finish();
}

QCoro::Task<void> HttpServerService::stop()
{
    if (_server)
        _server->close();
    _server.reset();
    co_return;
}

QCoro::Task<void> HttpServerService::_initDb()
{
    const QString path = UploadSessionStore::databasePath(_deps.documentsFolder);
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error("cannot create the folder " + utf8(folder));
    // SQLite would only say "disk I/O error": name what is in the way, so that someone can move it.
    auto obstacle = worker_task::run([path] { return UploadSessionStore::obstacleToOpening(path); });
    if (const std::optional<QString> found = co_await obstacle)
        throw std::runtime_error(utf8(*found));
    auto opened = UploadSessionStore::open(path);
    _db = co_await opened;
}

QCoro::Task<void> HttpServerService::_removeInterruptedCopies()
{
    try {
        auto selected = _db->unfinishedCompletions();
        const std::vector<std::pair<QString, QString>> completions = co_await selected;
        QStringList copies;
        for (const auto &[uploadId, destination] : completions)
            copies << upload_files::incomingPath(destination, uploadId);
        auto removed = worker_task::run([copies] {
            for (const QString &copy : copies)
                upload_files::removeQuietly(copy);
        });
        co_await removed;
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("HttpServerService cleanup error: "), error);
    }
}

QString HttpServerService::_signedInUid()
{
    const std::optional<cloud::Account> account = _deps.cloudApp().auth().currentAccount();
    return account ? account->uid : QString();
}

bool HttpServerService::_isAuthorized(const std::optional<QString> &requestUid)
{
    const QString expected = _pairedUid.isEmpty() ? _signedInUid() : _pairedUid;
    return !expected.isEmpty() && requestUid && *requestUid == expected;
}

std::optional<QString> HttpServerService::_requestUid(const ordered_json &body, const http::Request &request)
{
    const auto member = body.find("uid");
    if (member != body.end() && !member->is_null())
        return QString::fromStdString(member->get<std::string>());
    if (const auto header = request.header(kUserIdHeader))
        return QString::fromUtf8(*header);
    return std::nullopt;
}

http::Response HttpServerService::_unauthorized()
{
    return http::Response::json(403, ordered_json{{"error", "Unauthorized: paired UID mismatch"}});
}

QCoro::Task<http::Response> HttpServerService::_handlePing(const http::Request &)
{
    if (_pairedUid.isEmpty()) {
        try {
            _pairedUid = _deps.preferences->string(app::kPrefPairedUid).value_or(QString());
        } catch (const std::exception &) {
        }
    }
    const QString uid = _pairedUid.isEmpty() ? _signedInUid() : _pairedUid;
    co_return http::Response::json(200, ordered_json{{"status", "online"}, {"uid", utf8(uid)}});
}

QCoro::Task<http::Response> HttpServerService::_handleAuthToken(const http::Request &request)
{
    try {
        const ordered_json body = http::jsonObjectBody(request);
        const auto tokenMember = body.find("token");
        const QString token = tokenMember == body.end() || tokenMember->is_null()
            ? QString()
            : QString::fromStdString(tokenMember->get<std::string>());
        if (token.isEmpty())
            co_return http::Response::json(400, ordered_json{{"error", "Missing token parameter"}});

        std::optional<cloud::Account> account;
        QString signInError;
        try {
            auto signIn = _deps.cloudApp().auth().signInWithCustomToken(token);
            account = co_await signIn;
        } catch (const std::exception &error) {
            signInError = withoutToken(platform::errorText(error), token);
        }
        if (!account) {
            platform::debugLogError(QStringLiteral("HttpServerService signInWithCustomToken error (handled): "),
                                    signInError);
            co_return pairingFailed();
        }
        if (account->uid.isEmpty())
            co_return pairingFailed();

        const QString uid = account->uid;
        const QString email = account->email.value_or(QString());
        _deps.preferences->setString(app::kPrefPairedUid, uid);
        if (!email.isEmpty())
            _deps.preferences->setString(app::kPrefPairedEmail, email);
        _pairedUid = uid;
        if (_deps.onPaired) {
            auto taken = _deps.onPaired(uid);
            co_await taken;
        }
        QMetaObject::invokeMethod(_events, [events = _events, uid] { emit events->onAuthSuccess(uid); }, Qt::QueuedConnection);
        co_return http::Response::json(200, ordered_json{{"success", true}, {"uid", utf8(uid)}, {"email", utf8(email)}});
    } catch (const http::JsonBodyLimitError &error) {
        co_return http::Response::json(400, ordered_json{{"error", error.what()}});
    } catch (const std::exception &error) {
        co_return http::Response::json(500, ordered_json{{"error", error.what()}});
    }
}

QCoro::Task<http::Response> HttpServerService::_handleDisconnect(const http::Request &request)
{
    // The body is optional here: only a text "uid" of a JSON object counts, else the header.
    std::optional<QString> requestUid;
    try {
        const ordered_json body = http::jsonObjectBody(request);
        const auto member = body.find("uid");
        if (member != body.end() && member->is_string())
            requestUid = QString::fromStdString(member->get<std::string>());
    } catch (const http::JsonBodyLimitError &error) {
        co_return http::Response::json(400, ordered_json{{"error", error.what()}});
    } catch (const std::exception &) {
    }
    if (!requestUid) {
        if (const auto header = request.header(kUserIdHeader))
            requestUid = QString::fromUtf8(*header);
    }
    if (!_isAuthorized(requestUid))
        co_return _unauthorized();

    platform::debugLog(QStringLiteral("HttpServerService: Received unpair/disconnect request from mobile"));
    QMetaObject::invokeMethod(_events, [events = _events] { emit events->onDisconnectRequested(); }, Qt::QueuedConnection);
    co_return http::Response::json(200, ordered_json{{"success", true}, {"message", "Unpairing acknowledged"}});
}
