// The resumable upload routes of HttpServerService: open a session, tell how far it got, write a chunk,
// file the finished upload.

#include "app/screens/survey_folder.h"
#include "app/services/chunk_receiver.h"
#include "app/services/http_server_service.h"
#include "app/services/request_members.h"
#include "app/services/storage_settings_service.h"
#include "app/services/transfer_manager.h"
#include "app/services/upload_files.h"
#include "platform/async/deadline.h"
#include "platform/debug_log.h"
#include "platform/http/json_body.h"
#include "platform/text/white_space.h"

#include <QDir>
#include <QtConcurrent>
#include <exception>

#include <qcoro/qcorofuture.h>

using nlohmann::ordered_json;

namespace {

// Every 404 of these routes carries this same text.
const QString kSessionNotFound = QStringLiteral("Session not found");
const QString kDefaultMediaType = QStringLiteral("photo");

// Thrown only by requireValidName; the handlers catch it as a std::exception, so a bad name
// answers 500, never 400.
class InvalidNameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message names the role given by what and quotes the name exactly as received.
void requireValidName(const QString &name, const char *what)
{
    if (!isValidPathComponent(name))
        throw InvalidNameError(QStringLiteral("Invalid %1: \"%2\"").arg(QLatin1String(what), name).toStdString());
}

// Blocking file work on a worker thread; its failure comes back to the event loop to be rethrown there.
template <typename Work>
QFuture<std::exception_ptr> onWorker(Work work)
{
    // Any exception is caught on the worker and handed back as a value, null meaning success; the
    // caller rethrows it after the co_await, so the failure lands in the handler's own try on the
    // event loop.
    return QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
        try {
            work();
            return nullptr;
        } catch (...) {
            return std::current_exception();
        }
    });
}

}  // namespace

// The session record is inserted before its temporary file is made, and the transfer is started
// only after both have succeeded.
QCoro::Task<http::Response> HttpServerService::_handleInit(const http::Request &request)
{
    using namespace request_members;
    try {
        const ordered_json body = http::jsonObjectBody(request);
        // An unauthorized request is answered before any session field is read.
        if (!_isAuthorized(_requestUid(body, request)))
            co_return _unauthorized();

        UploadSession session;
        session.fileName = requiredText(body, "fileName");
        session.totalChunks = requiredInteger(body, "totalChunks");
        session.totalBytes = requiredInteger(body, "totalBytes");
        session.mediaId = textOrEmpty(body, "mediaId");
        const QString surveyId = textOrEmpty(body, "surveyId");
        session.surveyId = surveyId;
        // A body without mediaType gets "photo".
        session.mediaType = optionalText(body, "mediaType").value_or(kDefaultMediaType);
        session.gpsLocation = optionalText(body, "gpsLocation");
        // Both are trimmed before they form the folder name, and the vehicle number also goes to
        // the transfer record.
        const QString vehicleNumber = platform::trimWhiteSpace(textOrEmpty(body, "vehicleNumber"));
        const QString ownerName = platform::trimWhiteSpace(textOrEmpty(body, "ownerName"));
        session.folderName = buildFolderName(vehicleNumber, ownerName, surveyId);
        // The file name is checked only after every field is read; a bad name gives 500 "Init
        // failed".
        requireValidName(session.fileName, "file name");

        session.uploadId = _idGenerator();
        session.filePath = upload_files::tempFilePath(_deps.tempFolder, session.uploadId);
        // -1 means no chunk yet, so a status request before any chunk tells the client to start at
        // chunk 0.
        session.lastChunk = -1;
        session.createdAt = _deps.clock();
        session.completed = false;
        auto inserted = _db->insert(session);
        co_await inserted;
        // The file is opened with O_CREAT and without O_TRUNC, so a file already at this path
        // keeps its bytes.
        upload_files::createEmptyFile(session.filePath);

        _transfers.startTransfer(session.fileName, session.uploadId, QString::fromLatin1(TransferManager::kDirect),
                                 surveyId, session.totalBytes, vehicleNumber);
        co_return http::Response::json(200, ordered_json{{"uploadId", session.uploadId.toStdString()}});
    } catch (const http::JsonBodyLimitError &error) {
        // Only a body over the JSON limit is the client's fault here; every other error answers
        // 500.
        co_return http::Response::text(400, QStringLiteral("Init failed: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        co_return http::Response::text(500, QStringLiteral("Init failed: ") + platform::errorText(error));
    }
}

QCoro::Task<http::Response> HttpServerService::_handleStatus(const http::Request &request)
{
    // QList::value gives an empty id when the path has no parameter; the store then decides
    // whether such a session exists.
    auto found = _db->find(request.pathParams.value(0));
    const std::optional<UploadSession> session = co_await found;
    if (!session)
        co_return http::Response::text(404, kSessionNotFound);
    co_return http::Response::json(200, ordered_json{{"lastChunk", session->lastChunk}});
}

// Runs on the request's head, before its body; a null return leaves the body in request.body, and
// _handleChunk then takes its other road.
std::shared_ptr<http::BodySink> HttpServerService::_chunkReceiverFor(const http::Request &head)
{
    // The same requests that the route PUT /upload/<id>/<chunk> takes.
    if (head.method != "PUT")
        return nullptr;
    // "/upload/abc/3" splits into "", "upload", "abc" and "3"; a trailing slash makes five
    // segments and is refused.
    const QList<QByteArray> segments = head.path.split('/');
    if (segments.size() != 4 || !segments[0].isEmpty() || segments[1] != "upload" || segments[2].isEmpty()
        || segments[3].isEmpty())
        return nullptr;
    qint64 offset = 0;
    try {
        // The index is turned into an offset here so that a malformed or out-of-range index gets
        // no receiver: "-1" parses, but chunkOffset throws for it, while index 3 gives 3 *
        // kChunkSize.
        offset = upload_files::chunkOffset(upload_files::parseChunkIndex(QString::fromUtf8(segments[3])));
    } catch (const upload_files::ChunkIndexError &) {
        return nullptr;
    }
    // No size limit is passed, so the receiver's default, the largest qint64, applies.
    auto receiver = std::make_shared<ChunkReceiver>(offset, _chunkBuffers);
    // Fire and forget: the lookup reports to the receiver, failures included.
    _findChunkTarget(_db, receiver, QString::fromUtf8(segments[2]));
    return receiver;
}

// Takes its arguments by value: the coroutine frame owns them after the caller returns. A missing
// session becomes setTarget(nullopt), so the receiver writes nothing and finished() gives false.
QCoro::Task<void> HttpServerService::_findChunkTarget(std::shared_ptr<UploadSessionStore> db,
                                                      std::shared_ptr<ChunkReceiver> receiver, QString uploadId)
{
    try {
        auto found = db->find(uploadId);
        const std::optional<UploadSession> session = co_await found;
        receiver->setTarget(session ? std::optional<QString>(session->filePath) : std::nullopt);
    } catch (...) {
        receiver->setLookupFailure(std::current_exception());
    }
}

// The index is parsed first on both roads; a bad one fails the transfer and answers 500.
QCoro::Task<http::Response> HttpServerService::_handleChunk(const http::Request &request)
{
    const QString uploadId = request.pathParams.value(0);
    QString failure;
    try {
        const qint64 index = upload_files::parseChunkIndex(request.pathParams.value(1));
        qint64 bytes = 0;
        // The receiver road is taken only when the head was given a ChunkReceiver as its sink.
        if (const auto receiver = std::dynamic_pointer_cast<ChunkReceiver>(request.bodySink)) {
            // Looked up and (mostly) written while the body arrived.
            auto finished = receiver->finished();
            // A missing session answers 404 without failing the transfer.
            if (!co_await finished)
                co_return http::Response::text(404, kSessionNotFound);
            bytes = receiver->length();
        } else {
            auto found = _db->find(uploadId);
            const std::optional<UploadSession> session = co_await found;
            if (!session)
                co_return http::Response::text(404, kSessionNotFound);
            // Throws ChunkIndexError for a negative index, which reaches the catch below.
            const qint64 offset = upload_files::chunkOffset(index);
            // The body is shared, not copied, into the worker.
            auto written = onWorker([path = session->filePath, offset, body = request.body] {
                upload_files::writeAt(path, offset, body);
            });
            if (const std::exception_ptr error = co_await written)
                std::rethrow_exception(error);
            bytes = request.body.size();
        }
        // Bytes are counted and the index passed to the store only after the chunk is on disk.
        _transfers.addBytes(bytes, uploadId);
        auto raised = _db->raiseLastChunk(uploadId, index);
        co_await raised;
        co_return http::Response::text(200, QStringLiteral("OK"));
    } catch (const std::exception &error) {
        failure = platform::errorText(error);
    }
    // Every exception from the try ends here; the 404 answers return earlier and leave the
    // transfer as it was.
    _transfers.failTransfer(uploadId, failure);
    co_return http::Response::text(500, QStringLiteral("Chunk error: ") + failure);
}

// Steps run in order: place the file, mark the session completed, record the download in the
// cloud, complete the transfer. Once markCompleted has run, a later request takes the early return
// above even if a step after it threw.
QCoro::Task<http::Response> HttpServerService::_handleComplete(const http::Request &request)
{
    const QString uploadId = request.pathParams.value(0);
    QString failure;
    try {
        auto found = _db->find(uploadId);
        const std::optional<UploadSession> session = co_await found;
        if (!session)
            co_return http::Response::text(404, kSessionNotFound);
        // Filed and recorded already: a repeated completion (a lost answer, say) changes nothing.
        if (session->completed)
            co_return http::Response::json(200, ordered_json{{"success", true}});

        // Gives the path where the upload now lies.
        const QString destination = co_await _fileUpload(*session);
        auto marked = _db->markCompleted(uploadId);
        co_await marked;
        co_await _markDownloaded(*session);
        _transfers.completeTransfer(uploadId, destination);
        co_return http::Response::json(200, ordered_json{{"success", true}});
    } catch (const std::exception &error) {
        failure = platform::errorText(error);
    }
    _transfers.failTransfer(uploadId, failure);
    co_return http::Response::text(500, QStringLiteral("Complete failed: ") + failure);
}

// The folder is folderName when set, else surveyId, else the storage root: with folderName empty
// and surveyId "s1", the file goes to <storage>/s1/<fileName>.
QCoro::Task<QString> HttpServerService::_fileUpload(const UploadSession &session)
{
    auto storageFolder = _storage.getMediaDirectory();
    const QString storage = co_await storageFolder;
    const QString folderName = session.folderName.value_or(QString());
    const QString surveyId = session.surveyId.value_or(QString());
    const QString surveyFolder = !folderName.isEmpty() ? folderName : surveyId;

    // The stored names are checked again here, right before they become parts of a path.
    requireValidName(session.fileName, "file name");
    if (!surveyFolder.isEmpty())
        requireValidName(surveyFolder, "folder name");
    const QString target = surveyFolder.isEmpty() ? storage : QDir(storage).filePath(surveyFolder);
    const QString destination = QDir(target).filePath(session.fileName);

    // placeFile replaces any file already at the destination, by rename or, across file systems,
    // by copy.
    auto placed = onWorker([target, source = session.filePath, destination] {
        if (!QDir().mkpath(target))
            throw upload_files::FileError(QStringLiteral("cannot create folder %1").arg(target).toStdString());
        upload_files::placeFile(source, destination);
    });
    if (const std::exception_ptr error = co_await placed)
        std::rethrow_exception(error);
    co_return destination;
}

QCoro::Task<void> HttpServerService::_markDownloaded(const UploadSession &session)
{
    // The paired uid wins over the signed-in one; with neither, nothing is written to the cloud
    // and the completion still succeeds.
    const QString uid = _pairedUid.isEmpty() ? _signedInUid() : _pairedUid;
    if (uid.isEmpty())
        co_return;
    cloud::CloudDatabase &database = _deps.cloudApp().database();
    const QString files = QStringLiteral("user_uploads/%1/files").arg(uid);
    const QString mediaId = session.mediaId.value_or(QString());
    // A given mediaId is reused as the document id, so repeated completions for the same media
    // write to one document; without it each gets a new document.
    const QString documentId = mediaId.isEmpty() ? database.newDocumentId(files) : mediaId;
    const cloud::Map fields{
        {QStringLiteral("fileName"), session.fileName},
        {QStringLiteral("status"), QStringLiteral("downloaded")},
        {QStringLiteral("source"), QStringLiteral("lan")},
        {QStringLiteral("downloadedAt"), cloud::ServerTimestamp{}},
    };
    // The cloud write is awaited with _deps.cloudWriteTimeout.
    auto written = platform::awaitWithin(database.setDocument(files + QLatin1Char('/') + documentId, fields,
                                                              cloud::WriteMode::Merge),
                                         _deps.cloudWriteTimeout, QStringLiteral("The cloud write"));
    co_await written;
}
