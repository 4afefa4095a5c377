// The resumable upload routes of HttpServerService: open a session, tell how far it got, write a chunk,
// file the finished upload.

#include "app/core/services/chunk_receiver.h"
#include "app/core/services/chunk_record.h"
#include "app/core/services/error_text.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/request_members.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
#include "app/core/services/upload_files.h"
#include "app/core/services/worker_task.h"
#include "app/core/survey_folder.h"
#include "platform/async/deadline.h"
#include "platform/debug_log.h"
#include "platform/http/json_body.h"
#include "platform/text/white_space.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <exception>

#include <qcoro/qcorofuture.h>

using nlohmann::ordered_json;

namespace {

// The 404 text of the status, chunk and completion routes. A chunk gets it for an unknown or
// completed session at admission, and again when its receiver reports that the write did not
// finish.
const QString kSessionNotFound = QStringLiteral("Session not found");

// The chunk route's answer once the service is gone.
http::Response stoppedChunkAnswer()
{
    // Uses the "Chunk error: " prefix of the route's other failures, but with 503 instead of 500.
    // This marks a chunk that found the service gone, not one whose write failed.
    return http::Response::text(503, QStringLiteral("Chunk error: ") + QString::fromLatin1(HttpServerService::kStoppedText));
}

// Wraps that answer as an admission refusal. The admission lambda must return a task even when the
// service is gone and nothing of it may be touched.
QCoro::Task<std::optional<http::Response>> stoppedChunk() { co_return stoppedChunkAnswer(); }
// The media type stored when the init body gives no "mediaType" text.
const QString kDefaultMediaType = QStringLiteral("photo");

// Thrown for a file or folder name that fails the path check or takes a session database file's
// name. The init route has no catch of its own for it, so it ends in the generic 500 "Init
// failed:" branch, not the 400 that NameTooLongError gets.
class InvalidNameError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A name that the file system cannot take: every chunk of its upload would be in vain.
class NameTooLongError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A completion of a session whose chunks did not all arrive whole.
class MissingChunksError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The name is quoted with its control characters escaped, so a NUL or line break in it cannot cut
// the error answer short. Init uses this for the file name, and _destinationOf uses it again for
// both names at completion.
void requireValidName(const QString &name, const char *what)
{
    if (!isValidPathComponent(name))
        throw InvalidNameError(QStringLiteral("Invalid %1: \"%2\"")
                                   .arg(QLatin1String(what), error_text::escapeControlCharacters(name))
                                   .toStdString());
}

// Refuses one of the session database's file names. _destinationOf adds a check by the
// destination's path, which also catches a name that reaches the database another way.
void requireNotDatabaseName(const QString &name, const char *what)
{
    if (UploadSessionStore::isDatabaseName(name))
        throw InvalidNameError(QStringLiteral("Invalid %1: \"%2\" is the name of the session database's files")
                                   .arg(QLatin1String(what), error_text::escapeControlCharacters(name))
                                   .toStdString());
}

// The message opens with `what`, hence the capitalised "File name" and "Folder name" at the call
// sites. It gives the name's UTF-8 byte count against the limit, so a non-ASCII name counts more
// bytes than characters.
void requireFittingName(const QString &name, const char *what)
{
    if (isTooLongForAFileName(name))
        throw NameTooLongError(QStringLiteral("%1 too long: %2 bytes in UTF-8, at most %3")
                                   .arg(QLatin1String(what))
                                   .arg(name.toUtf8().size())
                                   .arg(kMaxPathComponentBytes)
                                   .toStdString());
}

}  // namespace

// Opens an upload session: checks the account, reads and checks the names, stores the row, starts
// its chunk record, makes the empty temporary file and shows the transfer. It answers the new
// upload id, which the status, chunk and completion routes take as their first path parameter.
QCoro::Task<http::Response> HttpServerService::_handleInit(const http::Request &request)
{
    using namespace request_members;
    // A body over the size limit and an over-long name answer 400. Every other failure of any step
    // answers 500: a missing or mistyped member, an invalid name, a database write or the file
    // creation.
    try {
        const ordered_json body = http::jsonObjectBody(request);
        // The uid comes from the body's "uid" when present, else the x-user-id header. It must
        // equal the paired uid, or the signed-in uid when none is paired; with neither, every
        // request is refused.
        if (!_isAuthorized(_requestUid(body, request)))
            co_return _unauthorized();

        UploadSession session;
        session.fileName = requiredText(body, "fileName");
        session.totalChunks = requiredInteger(body, "totalChunks");
        session.totalBytes = requiredInteger(body, "totalBytes");
        session.mediaId = textOrEmpty(body, "mediaId");
        // Kept apart from the session because it also goes into the folder name and the dashboard
        // transfer.
        const QString surveyId = textOrEmpty(body, "surveyId");
        session.surveyId = surveyId;
        session.mediaType = optionalText(body, "mediaType").value_or(kDefaultMediaType);
        session.gpsLocation = optionalText(body, "gpsLocation");
        // Trimmed once, so the folder name and the transfer's label both see the same text.
        const QString vehicleNumber = platform::trimWhiteSpace(textOrEmpty(body, "vehicleNumber"));
        const QString ownerName = platform::trimWhiteSpace(textOrEmpty(body, "ownerName"));
        session.folderName = buildFolderName(vehicleNumber, ownerName, surveyId);
        requireValidName(session.fileName, "file name");
        requireNotDatabaseName(session.fileName, "file name");
        // The folder name is checked here only against database names and length. Its validity as
        // a path component is checked at completion by _destinationOf.
        requireNotDatabaseName(*session.folderName, "folder name");
        // The length checks come after the validity check, so a name that is both invalid and
        // over-long answers as invalid (500), not 400.
        requireFittingName(session.fileName, "File name");
        requireFittingName(*session.folderName, "Folder name");

        // The temporary path is derived from the id alone. removeOrphanedTempFiles relies on this:
        // it matches a leftover file to its session by the id its name ends in.
        session.uploadId = _idGenerator();
        session.filePath = upload_files::tempFilePath(_deps.tempFolder, session.uploadId);
        // -1 is the resume point of a session that has no chunk yet; _resumePoint falls back to it
        // when there is no chunk record.
        session.lastChunk = -1;
        session.createdAt = _deps.clock();
        session.completed = false;
        // The row and its chunk record exist before the file does. A failure at createEmptyFile
        // leaves a row without a file, which the purge at a later start removes all the same.
        auto inserted = _db->insert(session);
        co_await inserted;
        auto recording = _db->startRecordingChunks(session.uploadId);
        co_await recording;
        upload_files::createEmptyFile(session.filePath);
        // Lets the first chunk's admission take the file path from knownFilePath instead of a full
        // lookup.
        _sessionWrites.rememberOpen(session.uploadId);

        // Reached only when every step above succeeded, so a failed init shows no transfer on the
        // dashboard.
        _transfers.startTransfer(session.fileName, session.uploadId, QString::fromLatin1(TransferManager::kDirect),
                                 surveyId, session.totalBytes, vehicleNumber);
        co_return http::Response::json(200, ordered_json{{"uploadId", session.uploadId.toStdString()}});
    } catch (const http::JsonBodyLimitError &error) {
        co_return http::Response::text(400, QStringLiteral("Init failed: ") + QString::fromUtf8(error.what()));
    } catch (const NameTooLongError &error) {
        co_return http::Response::text(400, QStringLiteral("Init failed: ") + QString::fromUtf8(error.what()));
    } catch (const std::exception &error) {
        co_return http::Response::text(500, QStringLiteral("Init failed: ") + platform::errorText(error));
    }
}

// Takes the upload id from the first path parameter; value(0) gives an empty string when there is
// none. A completed session is still found here and answers its resume point.
QCoro::Task<http::Response> HttpServerService::_handleStatus(const http::Request &request)
{
    auto found = _db->find(request.pathParams.value(0));
    const std::optional<UploadSession> session = co_await found;
    if (!session)
        co_return http::Response::text(404, kSessionNotFound);
    auto resumePoint = _resumePoint(*session);
    const qint64 lastChunk = co_await resumePoint;
    co_return http::Response::json(200, ordered_json{{"lastChunk", lastChunk}});
}

// Example: with whole chunks {0, 1, 2, 4} recorded, the gap-free run ends at 2. The phone then
// resends from chunk 3 on, and chunk 4 is written again.
QCoro::Task<qint64> HttpServerService::_resumePoint(const UploadSession &session)
{
    auto found = _db->progress(session.uploadId);
    const std::optional<UploadProgress> progress = co_await found;
    // A session without a chunk record, or whose progress row is missing, answers the row's
    // lastChunk instead.
    if (!progress || !progress->chunksRecorded)
        co_return session.lastChunk;
    auto recorded = _db->wholeChunks(session.uploadId);
    const std::vector<qint64> wholeChunks = co_await recorded;
    co_return chunk_record::endOfGapFreeRun(wholeChunks);
}

// Called by the router before the body is read. An index that does not parse gives no receiver, so
// the body arrives whole and _handleChunk answers the error. An index that parses but has no valid
// offset still gets a receiver, so the admission can answer 404 for an unknown session first.
std::shared_ptr<ChunkReceiver> HttpServerService::_chunkReceiverFor(const QStringList &pathParams)
{
    qint64 index = 0;
    try {
        index = upload_files::parseChunkIndex(pathParams.value(1));
    } catch (const upload_files::ChunkIndexError &) {
        return nullptr;
    }
    qint64 offset = 0;
    std::exception_ptr offsetFailure;
    try {
        // The chunk's byte position in the temporary file, derived from its index.
        offset = upload_files::chunkOffset(index);
    } catch (const upload_files::ChunkIndexError &) {
        offsetFailure = std::current_exception();
    }
    const QString uploadId = pathParams.value(0);
    // _tempCapacity stays at the qint64 maximum until start has measured the temporary folder's
    // file system, so before that no chunk end is refused for size.
    auto receiver = std::make_shared<ChunkReceiver>(offset, _chunkBuffers, _tempCapacity);
    // Like a chunk beyond the file system's end, after the session lookup: an unknown session is still 404.
    if (offsetFailure)
        receiver->refuseWrites(offsetFailure);
    // The receiver may outlive the service. The admission reads the shared alive flag before it
    // touches `this`, and answers the 503 chunk refusal otherwise.
    receiver->setAdmission([this, alive = _alive, uploadId](ChunkReceiver &admitted) {
        return *alive ? _admitChunk(admitted, uploadId) : stoppedChunk();
    });
    // Captures the index parsed above, so the chunk recorded as whole is the one whose offset was
    // written.
    receiver->setAnswer([this, uploadId, index](ChunkReceiver &written) {
        return _answerChunk(written, uploadId, index);
    });
    return receiver;
}

// The optional turn lives until the coroutine returns, so the write hold is taken before the turn
// passes on. A completion waiting next then finds a write under way and answers 500 instead of
// filing a file that still changes.
QCoro::Task<std::shared_ptr<void>> HttpServerService::_holdChunkWrite(QString uploadId)
{
    // A completion that runs now decides whether the session is still open: wait for it, then hold before
    // the next one can look.
    std::optional<OneAtATime::Turn> turn;
    if (_sessionWrites.isCompleting(uploadId)) {
        auto taken = _completions.take(uploadId);
        turn.emplace(co_await taken);
    }
    co_return _sessionWrites.holdWrite(uploadId);
}

// Runs before any byte is written. It returns a refusal, or none after setting the target file,
// and the receiver writes only after none.
QCoro::Task<std::optional<http::Response>> HttpServerService::_admitChunk(ChunkReceiver &receiver, QString uploadId)
{
    // Like every request, a chunk waits for the purge at start: its session may be one that goes.
    if (!_purged.isFinished()) {
        // Copied before the wait because `this` may be gone when it ends; only the copies are read
        // until the flag confirms the service is still there.
        const QFuture<void> purged = _purged;
        const std::shared_ptr<const bool> alive = _alive;
        co_await purged;
        if (!*alive)
            co_return stoppedChunkAnswer();
    }
    auto held = _holdChunkWrite(uploadId);
    // The hold stays with the receiver until the chunk is answered, so hasWritesUnderWay sees the
    // chunk for as long as its body is arriving.
    receiver.keepUntilAnswered(co_await held);
    std::optional<QString> filePath;
    // Fast path for a session this service knows as open. A completion forgets it, so the next
    // chunk after any completion goes to the database lookup below.
    if (_sessionWrites.isKnownOpen(uploadId))
        filePath = _db->knownFilePath(uploadId);
    if (!filePath) {
        QString failure;
        try {
            auto found = _db->find(uploadId);
            const std::optional<UploadSession> session = co_await found;
            // A completed session refuses further chunks. Its row, and so its temporary path, may
            // no longer belong to a live upload.
            if (!session || session->completed)
                co_return http::Response::text(404, kSessionNotFound);
            _sessionWrites.rememberOpen(uploadId);
            filePath = session->filePath;
        } catch (const std::exception &error) {
            failure = platform::errorText(error);
        }
        // Reached only when the lookup threw, so `failure` then holds that error's text.
        if (!filePath) {
            _transfers.failTransfer(uploadId, failure);
            co_return http::Response::text(500, QStringLiteral("Chunk error: ") + failure);
        }
    }
    // Set last: until the target is known, the receiver has nowhere to write.
    receiver.setTarget(std::move(*filePath));
    co_return std::nullopt;
}

QCoro::Task<http::Response> HttpServerService::_handleChunk(const http::Request &request)
{
    std::shared_ptr<http::BodySink> receiver = request.bodySink;
    if (!receiver) {
        // No receiver took a body: the index is no number, or the chunk has no bytes. Such a chunk counts all
        // the same, and makes its file when that is missing: it goes through a receiver of its own.
        try {
            // Parsed again to tell the two cases apart. A bad index fails the transfer with the
            // parse error (500); an empty body goes on.
            upload_files::parseChunkIndex(request.pathParams.value(1));
        } catch (const upload_files::ChunkIndexError &error) {
            co_return _chunkFailed(request.pathParams.value(0), platform::errorText(error));
        }
        // This cannot be null, since the index has just parsed. admit(0) and bodyEnded(0) take the
        // steps the server takes for a streamed body, with zero bytes.
        receiver = _chunkReceiverFor(request.pathParams);
        auto admission = receiver->admit(0);
        if (std::optional<http::Response> refusal = co_await admission)
            co_return std::move(*refusal);
        receiver->bodyEnded(0);
    }
    auto answered = receiver->answer();
    std::optional<http::Response> answer = co_await answered;
    // Every receiver given answer() is expected to have an answer once its body ended; none means
    // the steps above ran out of order.
    if (!answer)
        throw std::logic_error("the chunk's receiver gave no answer");
    co_return std::move(*answer);
}

QCoro::Task<http::Response> HttpServerService::_answerChunk(ChunkReceiver &receiver, QString uploadId, qint64 index)
{
    QString failure;
    try {
        // Admitted, looked up and (mostly) written while the body arrived.
        auto finished = receiver.finished();
        // False when the write did not finish, which the route answers like an unknown session.
        if (!co_await finished)
            co_return http::Response::text(404, kSessionNotFound);
        // Bytes are counted on the dashboard only after the write finished, so a refused chunk
        // adds nothing.
        _transfers.addBytes(receiver.length(), uploadId);
        // Recorded as whole only now, after the write. _resumePoint and _completeUpload both go by
        // this record, so a chunk interrupted earlier counts as missing.
        auto recorded = _db->recordWholeChunk(uploadId, index, receiver.createdFileAnew());
        co_await recorded;
        co_return http::Response::text(200, QStringLiteral("OK"));
    } catch (const std::exception &error) {
        failure = platform::errorText(error);
    }
    co_return _chunkFailed(uploadId, failure);
}

http::Response HttpServerService::_chunkFailed(const QString &uploadId, const QString &failure)
{
    _transfers.failTransfer(uploadId, failure);
    return http::Response::text(500, QStringLiteral("Chunk error: ") + failure);
}

// Completes one session in its turn, or answers the earlier completion's result again when the
// session is already completed.
QCoro::Task<http::Response> HttpServerService::_handleComplete(const http::Request &request)
{
    const QString uploadId = request.pathParams.value(0);
    auto taken = _completions.take(uploadId);
    // The turn is held for the whole handler. A second completion of the same upload waits, then
    // finds the session completed and takes the branch that only rewrites the cloud record.
    const OneAtATime::Turn turn = co_await taken;
    // Filing the file while a chunk still writes into it would file a file that changes after the answer.
    if (_sessionWrites.hasWritesUnderWay(uploadId))
        co_return http::Response::text(500, QStringLiteral("Complete failed: Chunk still being received"));
    // Marks the session as completing, so a chunk arriving now waits in _holdChunkWrite for this
    // turn to end.
    const std::shared_ptr<void> completing = _sessionWrites.holdCompleting(uploadId);
    // Whatever its outcome, the next chunk asks the database whether the session is still open.
    _sessionWrites.forgetOpen(uploadId);
    QString failure;
    try {
        auto found = _db->find(uploadId);
        const std::optional<UploadSession> session = co_await found;
        if (!session)
            co_return http::Response::text(404, kSessionNotFound);
        // Filed already: the file stays as it is. The cloud record may have failed the first time; a merge
        // can be written again at no harm, and its outcome is the answer.
        if (session->completed) {
            auto filed = _filedDestinationOf(*session);
            const QString destination = co_await filed;
            auto recorded = _markDownloaded(*session);
            co_await recorded;
            // The file was filed earlier, so the dashboard entry is completed at the recorded
            // destination instead of being filed anew.
            _transfers.completeAfterFailure(uploadId, destination);
            co_return http::Response::json(200, ordered_json{{"success", true}});
        }

        auto completed = _completeUpload(*session);
        const QString destination = co_await completed;
        // Reached only when filing, the database mark and the cloud record all succeeded.
        _transfers.completeTransfer(uploadId, destination);
        co_return http::Response::json(200, ordered_json{{"success", true}});
    } catch (const std::exception &error) {
        failure = platform::errorText(error);
    }
    _transfers.failTransfer(uploadId, failure);
    co_return http::Response::text(500, QStringLiteral("Complete failed: ") + failure);
}

// Files the upload or recognises it as filed already, then marks the session completed and writes
// the cloud record. markCompleted comes before the cloud write: when the cloud write fails, the
// session stays completed, and a retry takes the completed branch of _handleComplete.
QCoro::Task<QString> HttpServerService::_completeUpload(const UploadSession &session)
{
    auto found = _db->progress(session.uploadId);
    const std::optional<UploadProgress> progress = co_await found;

    // An earlier completion that ended half-way (a crash, a failed database write) may have filed the
    // file already: then only the steps after the filing are left, and the filed file stays as it is.
    std::optional<QString> filedAt;
    // Both values are recorded only once _fileUpload got to the move or the copy. isFiledAs then
    // checks that the file now at the destination is the one recorded, not another of that name.
    if (progress && progress->destination && progress->filedAs) {
        auto checked = worker_task::run([destination = *progress->destination, identity = *progress->filedAs] {
            return upload_files::isFiledAs(destination, identity);
        });
        if (co_await checked)
            filedAt = *progress->destination;
    }

    if (filedAt) {
        // A chunk sent again after the filing made a new temporary file: it is no part of the upload.
        auto removed = worker_task::run([path = session.filePath] { upload_files::removeQuietly(path); });
        co_await removed;
    } else {
        // Only sessions with a chunk record are checked for gaps; a session without one is filed
        // as its temporary file stands.
        if (progress && progress->chunksRecorded) {
            auto recorded = _db->wholeChunks(session.uploadId);
            const std::vector<qint64> wholeChunks = co_await recorded;
            const QString missing = chunk_record::missingChunks(wholeChunks, session.totalChunks);
            if (!missing.isEmpty())
                throw MissingChunksError(QStringLiteral("Missing chunks: %1").arg(missing).toStdString());
        }
        auto destination = _destinationOf(session);
        filedAt = co_await destination;
        // Only a missing source is caught here. Any other filing failure keeps the chunk record,
        // so the phone can resume instead of starting over.
        std::exception_ptr failure;
        try {
            auto filed = _fileUpload(session, *filedAt);
            co_await filed;
        } catch (const upload_files::SourceMissingError &) {
            failure = std::current_exception();
        }
        if (failure) {
            // The chunks went with the temporary file: the phone must send them again from the first.
            if (progress && progress->chunksRecorded) {
                auto forgotten = _db->forgetChunks(session.uploadId);
                co_await forgotten;
            }
            // The chunk record is forgotten first, so the status route then answers the row's
            // lastChunk instead of chunks that no longer exist.
            std::rethrow_exception(failure);
        }
    }

    auto marked = _db->markCompleted(session.uploadId);
    co_await marked;
    auto recorded = _markDownloaded(session);
    co_await recorded;
    co_return *filedAt;
}

// Prefers the destination recorded when the file was filed. It recomputes the destination only for
// a session that has none, which gives a different path if the storage folder has changed since.
QCoro::Task<QString> HttpServerService::_filedDestinationOf(const UploadSession &session)
{
    auto found = _db->progress(session.uploadId);
    const std::optional<UploadProgress> progress = co_await found;
    if (progress && progress->destination)
        co_return *progress->destination;
    // Filed before destinations were recorded: where the completion put it.
    auto destination = _destinationOf(session);
    co_return co_await destination;
}

QCoro::Task<QString> HttpServerService::_destinationOf(const UploadSession &session)
{
    auto storageFolder = _storage.getMediaDirectory();
    const QString storage = co_await storageFolder;
    const QString folderName = session.folderName.value_or(QString());
    const QString surveyId = session.surveyId.value_or(QString());
    // Uses the folder name, else the survey id, else the storage folder itself. For example, no
    // folder name and survey "S1" gives <storage>/S1/<fileName>.
    const QString surveyFolder = !folderName.isEmpty() ? folderName : surveyId;

    // Checked again here because the folder may be the survey id, which init did not check, and
    // init did not check the folder name as a path component.
    requireValidName(session.fileName, "file name");
    requireNotDatabaseName(session.fileName, "file name");
    if (!surveyFolder.isEmpty()) {
        requireValidName(surveyFolder, "folder name");
        requireNotDatabaseName(surveyFolder, "folder name");
    }
    const QString target = surveyFolder.isEmpty() ? storage : QDir(storage).filePath(surveyFolder);
    const QString destination = QDir(target).filePath(session.fileName);

    // The database lies in the default storage folder: an upload of its name must not replace it.
    auto checked = worker_task::run([database = _db->database().path(), destination] {
        // Runs off the event loop because it looks at the file system, comparing the destination
        // with the database's own path.
        return UploadSessionStore::isDatabaseFile(database, destination);
    });
    if (co_await checked)
        throw upload_files::FileError(QStringLiteral("%1 is the session database")
                                          .arg(error_text::escapeControlCharacters(destination))
                                          .toStdString());
    co_return destination;
}

// Moves the file in by rename when it lies beside the target. Otherwise it copies to a hidden
// incoming path, records the copy's identity and commits it. Each identity is recorded before the
// step it names, so a later completion can recognise the filed file.
QCoro::Task<void> HttpServerService::_fileUpload(const UploadSession &session, QString destination)
{
    const QString uploadId = session.uploadId;
    const QString source = session.filePath;
    // Recorded before anything moves: a later completion knows where to look, and the next start knows
    // where a copy may have been left half-made.
    auto intent = _db->recordDestination(uploadId, destination);
    co_await intent;

    // Tells whether the source can be renamed into the destination's folder, and gives its
    // identity for the record.
    auto prepared = worker_task::run([source, folder = QFileInfo(destination).absolutePath()] {
        return upload_files::prepareSource(source, folder);
    });
    const upload_files::PreparedSource sourceFile = co_await prepared;

    // EXDEV is the error handed to the copy when no rename was tried, so a source that is not
    // beside the target takes the copy path like a cross-device rename.
    int renameError = EXDEV;
    if (sourceFile.besideTarget) {
        // Recorded before the move: if the move succeeds and a crash follows, the next completion
        // finds the file at its destination with this identity.
        auto identity = _db->recordFiledAs(uploadId, sourceFile.identity);
        co_await identity;
        auto moved = worker_task::run([source, destination] { return upload_files::moveInto(source, destination); });
        renameError = co_await moved;
        // A rename that fails falls through to the copy and hands it the rename's error.
        if (renameError == 0)
            co_return;
    }

    // A crash during the copy leaves this hidden copy beside the destination;
    // _removeInterruptedCopies removes it at the next start.
    const QString incoming = upload_files::incomingPath(destination, uploadId);
    auto copied = worker_task::run([source, incoming, renameError] {
        return upload_files::copyToIncoming(source, incoming, renameError);
    });
    const upload_files::FileIdentity copy = co_await copied;
    std::exception_ptr failure;
    try {
        auto identity = _db->recordFiledAs(uploadId, copy);
        co_await identity;
    } catch (...) {
        failure = std::current_exception();
    }
    // A copy whose identity could not be recorded is removed, so no unrecorded copy stays beside
    // the destination, and the error reaches the completion.
    if (failure) {
        auto removed = worker_task::run([incoming] { upload_files::removeQuietly(incoming); });
        co_await removed;
        std::rethrow_exception(failure);
    }
    auto committed = worker_task::run([incoming, destination, source] {
        upload_files::commitIncoming(incoming, destination, source);
    });
    co_await committed;
}

QCoro::Task<void> HttpServerService::_markDownloaded(const UploadSession &session)
{
    // Writes for the paired account, else the signed-in one. With neither there is nothing to
    // record, and the completion succeeds without a cloud write.
    const QString uid = _pairedUid.isEmpty() ? _signedInUid() : _pairedUid;
    if (uid.isEmpty())
        co_return;
    cloud::CloudDatabase &database = _deps.cloudApp().database();
    const QString files = QStringLiteral("user_uploads/%1/files").arg(uid);
    const QString mediaId = session.mediaId.value_or(QString());
    // With a media id, every completion of the session merges into the same document. Without one,
    // each call makes a new id, so a repeated completion writes another document.
    const QString documentId = mediaId.isEmpty() ? database.newDocumentId(files) : mediaId;
    const cloud::Map fields{
        {QStringLiteral("fileName"), session.fileName},
        {QStringLiteral("status"), QStringLiteral("downloaded")},
        {QStringLiteral("source"), QStringLiteral("lan")},
        {QStringLiteral("downloadedAt"), cloud::ServerTimestamp{}},
    };
    // A merge adds these fields without removing the document's others. awaitWithin turns a write
    // that does not end within the time-out into a failure of the completion; the file stays
    // filed.
    auto written = platform::awaitWithin(database.setDocument(files + QLatin1Char('/') + documentId, fields,
                                                              cloud::WriteMode::Merge),
                                         _deps.cloudWriteTimeout, QStringLiteral("The cloud write"));
    co_await written;
}
