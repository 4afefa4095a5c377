#pragma once

#include "app/core/services/one_at_a_time.h"
#include "app/core/services/registered_instance.h"
#include "app/core/services/session_writes.h"
#include "app/core/services/upload_session_store.h"
#include "platform/cloud/cloud_app.h"
#include "platform/http/body_sink.h"
#include "platform/http/http_handler.h"
#include "platform/preferences.h"

#include <QFuture>
#include <QHostAddress>
#include <QPromise>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

namespace http {
class Router;
class Server;
}  // namespace http

class ChunkBufferPool;
class ChunkReceiver;
class StorageSettingsService;
class TransferManager;

// The upload server's broadcast events, shared by every HttpServerService (class-level). Delivered
// through the event loop: a listener runs after the sending handler's current step, never inside it.
class HttpServerEvents : public QObject {
    Q_OBJECT
signals:
    // An account was paired through /auth/token; carries its uid.
    void onAuthSuccess(const QString &uid);
    // The phone asked the PC to unpair (/disconnect).
    void onDisconnectRequested();
};

// The LAN HTTP service of the phone: pairing (/ping, /auth/token), resumable uploads, media deletion and
// unpairing (/disconnect), over the upload session table.
class HttpServerService : public RegisteredInstance<HttpServerService> {
public:
    static constexpr quint16 kPort = 3511;
    // Unfinished upload sessions older than this are purged with their files when the server starts.
    static constexpr qint64 kSessionLifetimeMs = 24LL * 60 * 60 * 1000;
    // The answer (503) to a request that finds the service gone, in its route's form.
    static constexpr const char *kStoppedText = "Upload server stopped";
    // How long a completion waits for the cloud to record the received file before it answers the phone
    // with a failure (the file stays filed).
    static constexpr std::chrono::milliseconds kCloudWriteTimeout{15'000};

    using Clock = std::function<qint64()>;  // milliseconds since the epoch

    struct Dependencies {
        platform::Preferences *preferences = nullptr;
        // Throws when the cloud app was never initialised; every account lookup then fails.
        std::function<cloud::CloudApp &()> cloudApp = &cloud::CloudApp::defaultApp;
        QString documentsFolder;
        Clock clock;
        std::function<QString()> idGenerator;
        QHostAddress address = QHostAddress(QHostAddress::AnyIPv4);
        quint16 port = kPort;
        // The registry that shows uploads on the dashboard; one of the server's own when null.
        TransferManager *transfers = nullptr;
        // Where finished uploads are filed; one of the server's own on the preferences when null.
        StorageSettingsService *storage = nullptr;
        // Where uploads are collected until they complete; the system's temporary folder when empty.
        QString tempFolder;
        std::chrono::milliseconds cloudWriteTimeout = kCloudWriteTimeout;
        // Where the server's broadcast events go; a set of its own when null.
        HttpServerEvents *events = nullptr;
        // What /auth/token has the application do with a newly paired account before it answers the phone, so
        // that the phone's next step finds it done. Must not fail.
        std::function<QCoro::Task<void>(QString uid)> onPaired;
    };

    explicit HttpServerService(Dependencies dependencies);
    ~HttpServerService();
    HttpServerService(const HttpServerService &) = delete;
    HttpServerService &operator=(const HttpServerService &) = delete;

    // The server of the application's parts (app::AppContext); throws before they are made.
    using RegisteredInstance::instance;
    HttpServerEvents &events() const { return *_events; }

    // Opens the session database, listens and begins the purge of expired sessions; does nothing while
    // listening. Throws when the database cannot be opened or the port cannot be bound (nothing listens
    // then). The purge goes on after start has returned, so that start-up need not wait for a year's files;
    // requests are answered only once it has ended. A failed purge is logged as a failed start, and the
    // server keeps serving.
    QCoro::Task<void> start();
    // Finished once the purge that start began has ended, failed or not; finished before any start.
    QFuture<void> purged() const { return _purged; }
    // Stops listening at once: open connections are dropped. The database stays open.
    QCoro::Task<void> stop();

    bool isListening() const;
    // The bound port (the configured one, or the one picked for port 0).
    quint16 serverPort() const;

    // The uid of the paired account; set at start-up from the preferences, by /ping, by /auth/token and by a
    // completed pairing.
    QString pairedUid() const { return _pairedUid; }
    void setPairedUid(const QString &uid) { _pairedUid = uid; }

private:
    std::shared_ptr<http::Router> _buildRoutes();

    // The account check of the routes that act for the paired account.
    bool _isAuthorized(const std::optional<QString> &requestUid);
    // The request's uid: the body's "uid" member when present and not null (it must be text), else the
    // x-user-id header, else none.
    static std::optional<QString> _requestUid(const nlohmann::ordered_json &body, const http::Request &request);
    // The answer to a request that fails the account check.
    static http::Response _unauthorized();
    // The uid of the account signed in to the cloud, or empty.
    QString _signedInUid();

    QCoro::Task<http::Response> _handlePing(const http::Request &request);
    QCoro::Task<http::Response> _handleAuthToken(const http::Request &request);
    QCoro::Task<http::Response> _handleDisconnect(const http::Request &request);
    QCoro::Task<http::Response> _handleInit(const http::Request &request);
    QCoro::Task<http::Response> _handleStatus(const http::Request &request);
    QCoro::Task<http::Response> _handleChunk(const http::Request &request);
    QCoro::Task<http::Response> _handleComplete(const http::Request &request);
    QCoro::Task<http::Response> _handleDeleteMedia(const http::Request &request);

    // Takes the body of a chunk upload as it arrives, writes it while it does and then answers the chunk;
    // none for a chunk index that is no number (the handler answers that one from the whole body).
    std::shared_ptr<ChunkReceiver> _chunkReceiverFor(const QStringList &pathParams);
    // Before a chunk's body is read: marks the chunk as under way and tells the receiver which file its
    // session has; refuses a session that is unknown or completed (404) or whose lookup failed (500).
    QCoro::Task<std::optional<http::Response>> _admitChunk(ChunkReceiver &receiver, QString uploadId);
    // The answer to a chunk once its receiver has it whole: written, counted and recorded, or why not.
    QCoro::Task<http::Response> _answerChunk(ChunkReceiver &receiver, QString uploadId, qint64 index);
    // Marks the transfer failed and gives the chunk route's error answer.
    http::Response _chunkFailed(const QString &uploadId, const QString &failure);
    // Marks a chunk of the session as under way, after a completion of it that runs now.
    QCoro::Task<std::shared_ptr<void>> _holdChunkWrite(QString uploadId);
    // The chunk after which the phone resumes: the end of the gap-free run of whole chunks, or last_chunk
    // for a session without a chunk record.
    QCoro::Task<qint64> _resumePoint(const UploadSession &session);

    // The completion of one session, in its turn; gives the stored file's path.
    QCoro::Task<QString> _completeUpload(const UploadSession &session);
    // Where the survey folder of the session puts its file; checks the names and the database's place.
    QCoro::Task<QString> _destinationOf(const UploadSession &session);
    // Where a completed session's file was filed.
    QCoro::Task<QString> _filedDestinationOf(const UploadSession &session);
    // Moves a finished upload to its destination, recording each step that a crash could interrupt.
    QCoro::Task<void> _fileUpload(const UploadSession &session, QString destination);
    // Records in the account's cloud documents that the file arrived over the LAN; nothing without an
    // account. Fails when the write fails or does not end within the cloud write time-out.
    QCoro::Task<void> _markDownloaded(const UploadSession &session);

    QCoro::Task<void> _initDb();
    // The purge of a start, on its own; ends the promise whatever its outcome.
    QCoro::Task<void> _purgeAfterStart(std::shared_ptr<QPromise<void>> done);
    // Removes the hidden copies that completions interrupted by a crash left beside their destinations.
    // Failures are logged and passed over.
    QCoro::Task<void> _removeInterruptedCopies();

    struct DeleteLater {
        void operator()(http::Server *server) const;
    };

    Dependencies _deps;
    std::unique_ptr<HttpServerEvents> _ownEvents;
    HttpServerEvents *_events = nullptr;
    std::unique_ptr<http::Server, DeleteLater> _server;
    std::shared_ptr<UploadSessionStore> _db;
    std::function<QString()> _idGenerator;
    std::unique_ptr<TransferManager> _ownTransfers;
    std::unique_ptr<StorageSettingsService> _ownStorage;
    TransferManager &_transfers;
    StorageSettingsService &_storage;
    std::shared_ptr<ChunkBufferPool> _chunkBuffers;
    // No chunk may end beyond the size of the temporary folder's file system; known once started.
    qint64 _tempCapacity = std::numeric_limits<qint64>::max();
    // Completions of one session run one after the other: a phone that asks again while the first still
    // files the upload waits for its outcome.
    OneAtATime _completions;
    SessionWrites _sessionWrites;
    QString _pairedUid;
    QFuture<void> _purged = QtFuture::makeReadyFuture();
    // False once the service is gone: what waited on it (the purge, say) must not touch it then.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};
