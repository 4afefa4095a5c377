/*
 * Downloads files uploaded to the cloud and removes files marked deleted. initialize picks the
 * paired uid, from the stored preference or else the signed-in account. It then writes online
 * presence, runs one catch-up pass and starts a timer that repeats passes. A pass queries
 * "uploaded" documents and starts a download for each, then handles "deleted" documents. Downloads
 * share the event loop through a queue of waiting coroutine steps, resumed a bounded number per
 * posted event. stop invalidates a running start, drops the timer, writes offline presence and
 * closes the status stream.
 */
#include "app/core/services/sync_service.h"

#include "app/core/services/media_files.h"
#include "app/core/services/upload_session_store.h"

#include "app/core/preference_keys.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
#include "app/core/survey_folder.h"
#include "platform/cloud/cloud_error.h"
#include "platform/cloud/document_fields.h"
#include "platform/debug_log.h"
#include "platform/settings_preferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>
#include <system_error>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace {

// %1 is the uid in both paths.
const QString kFilesCollection = QStringLiteral("user_uploads/%1/files");
const QString kUserDocument = QStringLiteral("users/%1");
const QString kStatusUploaded = QStringLiteral("uploaded");
const QString kStatusDeleted = QStringLiteral("deleted");

// A failure of one download, with the text the user and the log see.
class SyncError : public std::runtime_error {
public:
    explicit SyncError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The fields of a cloud file document that the catch-up reads. A present value that is not a text is an
// error that ends the pass; null counts as absent.
struct CloudFile {
    // Each field stays empty when absent; a pass skips documents without s3Key or fileName.
    std::optional<QString> s3Key;
    std::optional<QString> fileName;
    std::optional<QString> surveyId;
    std::optional<QString> folderName;

    // The folder the file belongs in: its folder name, else its survey id.
    std::optional<QString> folder() const { return folderName ? folderName : surveyId; }
};

CloudFile readCloudFile(const cloud::Map &fields)
{
    CloudFile file;
    file.s3Key = cloud::textField(fields, QStringLiteral("s3Key"));
    file.fileName = cloud::textField(fields, QStringLiteral("fileName"));
    file.surveyId = cloud::textField(fields, QStringLiteral("surveyId"));
    file.folderName = cloud::textField(fields, QStringLiteral("folderName"));
    return file;
}

// Both absent and empty count as no text. So an empty stored uid falls back to the signed-in
// account, and an empty folder name means the storage folder itself.
bool hasText(const std::optional<QString> &text) { return text && !text->isEmpty(); }

}  // namespace

const QString DesktopSyncService::kStatusNotPaired = QStringLiteral("Not paired");
const QString DesktopSyncService::kStatusIdle =
    QStringLiteral("मीडिया की प्रतीक्षा में (फ़ाइलें प्राप्त करने के लिए तैयार)");

QString DesktopSyncService::receivingStatus(const QString &fileName)
{
    return QStringLiteral("फ़ाइल प्राप्त हो रही है: ") + fileName + QStringLiteral("...");
}

QString DesktopSyncService::savingStatus(const QString &fileName)
{
    return QStringLiteral("फ़ाइल सेव हो रही है: ") + fileName + QStringLiteral("...");
}

QString DesktopSyncService::failedStatus(const QString &fileName, const QString &error)
{
    return QStringLiteral("डाउनलोड त्रुटि: ") + fileName + QStringLiteral(" (") + error + QStringLiteral(")");
}

DesktopSyncService::DesktopSyncService(CloudAccess cloud, platform::Preferences &preferences,
                                       StorageSettingsService &storage, TransferManager &transfers,
                                       NetworkInterfaceLister interfaces,
                                       std::unique_ptr<platform::HttpDownloadClient> httpClient,
                                       std::chrono::milliseconds catchUpPeriod, QObject *parent)
    : QObject(parent), _cloud(std::move(cloud)), _preferences(preferences), _storage(storage), _transfers(transfers),
      _interfaces(std::move(interfaces)), _catchUpPeriod(catchUpPeriod), _httpClient(std::move(httpClient))
{
}

// Queued, so listeners get the text on a later loop turn, never inside the caller's step. Texts
// are dropped before initialize opens the stream and after stop closes it.
void DesktopSyncService::_setStatus(const QString &text)
{
    if (!_statusStreamOpen)
        return;
    QMetaObject::invokeMethod(this, [this, text] { emit statusStream(text); }, Qt::QueuedConnection);
}

QString DesktopSyncService::sessionDatabase() const
{
    return UploadSessionStore::databasePath(_storage.documentsFolder());
}

// An account with an empty uid counts as not signed in.
std::optional<QString> DesktopSyncService::signedInUid()
{
    const std::optional<cloud::Account> account = _cloud().auth().currentAccount();
    if (account && !account->uid.isEmpty())
        return account->uid;
    return std::nullopt;
}

QCoro::Task<void> DesktopSyncService::initialize()
{
    std::optional<QString> uid;
    // A failing preferences store or account lookup leaves the service unpaired instead of failing
    // initialize.
    try {
        uid = _preferences.string(app::kPrefPairedUid);
        if (!hasText(uid))
            uid = signedInUid();
    } catch (const std::exception &) {
        uid.reset();
    }

    // Opened before the first status so that "Not paired" is emitted too.
    _statusStreamOpen = true;
    if (!uid) {
        _setStatus(kStatusNotPaired);
        co_return;
    }

    _pairedUid = uid;
    _setStatus(kStatusIdle);
    // A stop() while this start waits on the cloud ends the start: no pass and no timer after it.
    const quint64 run = ++_runCount;
    co_await _setupPresence(*uid);
    if (run != _runCount)
        co_return;
    co_await catchUpPendingFiles(*uid);
    if (run != _runCount)
        co_return;

    // A repeated initialize replaces the earlier timer, and destroying a QTimer ends its
    // connections.
    _catchUpTimer = std::make_unique<QTimer>();
    _catchUpTimer->setInterval(_catchUpPeriod);
    // Each tick starts a pass without waiting for the earlier ones; inFlightIds keeps downloads single.
    connect(_catchUpTimer.get(), &QTimer::timeout, this, [this, timerUid = *uid] { catchUpPendingFiles(timerUid); });
    _catchUpTimer->start();
}

void DesktopSyncService::stop()
{
    // Incremented first, so a start that is still waiting sees the change when it resumes.
    ++_runCount;
    _catchUpTimer.reset();
    // Falls back to the signed-in account when the service was never paired; a lookup failure
    // means no presence write.
    std::optional<QString> uid = _pairedUid;
    if (!uid) {
        try {
            uid = signedInUid();
        } catch (const std::exception &) {
        }
    }
    if (uid)
        writeOfflinePresence(*uid);
    // From here on, statuses of downloads still running are dropped.
    _statusStreamOpen = false;
}

QCoro::Task<void> DesktopSyncService::writeOfflinePresence(QString uid)
{
    // Presence is best effort: any failure of the write is swallowed.
    try {
        cloud::Map fields;
        fields.insert(QStringLiteral("desktop_status"), QStringLiteral("offline"));
        fields.insert(QStringLiteral("desktop_last_seen"), cloud::ServerTimestamp{});
        const QString userPath = kUserDocument.arg(uid);
        co_await _cloud().database().setDocument(userPath, fields, cloud::WriteMode::Merge);
    } catch (const std::exception &) {
    }
}

QCoro::Task<void> DesktopSyncService::_setupPresence(QString uid)
{
    // A failure here still lets initialize go on to the catch-up pass, and the idle status is set
    // either way.
    try {
        const std::optional<QString> address = co_await _getLocalIp();
        cloud::Map fields;
        fields.insert(QStringLiteral("desktop_status"), QStringLiteral("online"));
        // Without an address, desktop_ip is left out, and the merge keeps whatever value the
        // document held.
        if (address)
            fields.insert(QStringLiteral("desktop_ip"), *address);
        fields.insert(QStringLiteral("desktop_port"), int(HttpServerService::kPort));
        fields.insert(QStringLiteral("desktop_last_seen"), cloud::ServerTimestamp{});
        const QString userPath = kUserDocument.arg(uid);
        co_await _cloud().database().setDocument(userPath, fields, cloud::WriteMode::Merge);
    } catch (const std::exception &) {
    }
    _setStatus(kStatusIdle);
}

QCoro::Task<std::optional<QString>> DesktopSyncService::_getLocalIp()
{
    // A failing interface listing means no address, not an error.
    try {
        co_return chooseLanAddress(_interfaces());
    } catch (const std::exception &) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> DesktopSyncService::catchUpPendingFiles(QString uid)
{
    // A failing query or field read ends the whole pass silently.
    try {
        cloud::CloudDatabase &database = _cloud().database();
        const QString collection = kFilesCollection.arg(uid);

        // Arguments of an awaited call are named first: g++ 12 mishandles temporaries in co_await
        // expressions.
        const cloud::Query uploadedQuery{collection, QStringLiteral("status"), kStatusUploaded, {}, {}};
        const cloud::QuerySnapshot uploaded = co_await database.getQuery(uploadedQuery);
        for (const cloud::DocumentSnapshot &document : uploaded.documents) {
            const CloudFile file = readCloudFile(document.fields);
            // Documents without a key or name cannot be downloaded; ids already downloading are
            // skipped so ticks never start a second download.
            if (!file.s3Key || !file.fileName)
                continue;
            if (_inFlightIds.contains(document.id))
                continue;
            // Not awaited: downloads run side by side, and the pass only starts them.
            _downloadFile(document.id, *file.fileName, *file.s3Key, file.folder());
            // A download's first steps run before it returns: a turn of the loop after each, so that a
            // batch of hundreds never holds the upload server.
            QPointer<DesktopSyncService> self(this);
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            // The service was destroyed during the pause, so the pass stops before touching
            // members.
            if (!self)
                co_return;
        }

        // Runs once every uploaded document has had its download started, not finished.
        const cloud::Query deletedQuery{collection, QStringLiteral("status"), kStatusDeleted, {}, {}};
        const cloud::QuerySnapshot deleted = co_await database.getQuery(deletedQuery);
        for (const cloud::DocumentSnapshot &document : deleted.documents) {
            const CloudFile file = readCloudFile(document.fields);
            const std::optional<QString> folder = file.folder();
            // Without a file name, only the cloud document is removed.
            if (hasText(file.fileName))
                co_await _deleteLocalFile(*file.fileName, folder);
            // The local delete comes first. If removing the document fails, it stays for the next
            // pass, which tries the local delete again.
            try {
                co_await database.deleteDocument(document.path);
            } catch (const std::exception &) {
            }
        }
    } catch (const std::exception &) {
        // The next tick tries again.
    }
}

// An awaitable that always suspends and queues the coroutine. Each download thus resumes from
// runWaitingSteps, in arrival order, instead of straight from whatever completed its last await.
struct DesktopSyncService::StepTurn {
    DesktopSyncService &service;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> step)
    {
        // Queued first, so postWaitingSteps sees a non-empty queue.
        service._waitingSteps.push_back(step);
        service.postWaitingSteps();
    }
    void await_resume() const noexcept {}
};

DesktopSyncService::StepTurn DesktopSyncService::nextStepTurn() { return StepTurn{*this}; }

void DesktopSyncService::postWaitingSteps()
{
    // At most one posted event exists at a time, however many steps are waiting.
    if (_waitingStepsPosted || _waitingSteps.empty())
        return;
    _waitingStepsPosted = true;
    // A posted event: the loop serves the sockets and timers that became ready before the next batch.
    QMetaObject::invokeMethod(this, [this] { runWaitingSteps(); }, Qt::QueuedConnection);
}

void DesktopSyncService::runWaitingSteps()
{
    // Cleared before resuming, so a step that awaits again can post the next event itself.
    _waitingStepsPosted = false;
    // A step that waits for its next turn again joins the end of the queue.
    for (int i = 0; i < kDownloadStepsPerTurn && !_waitingSteps.empty(); ++i) {
        const std::coroutine_handle<> step = _waitingSteps.front();
        _waitingSteps.pop_front();
        // Runs the download until its next suspension, which may push it back onto this queue.
        step.resume();
    }
    postWaitingSteps();
}

// Yields nothing when the result is not a map or its url is missing, not text or empty. Errors
// from the call itself propagate.
QCoro::Task<std::optional<QUrl>> DesktopSyncService::requestDownloadUrl(QString key)
{
    // Arguments of an awaited call are named first: g++ 12 mishandles temporaries in co_await expressions.
    const QString function = QLatin1String(kDownloadUrlFunction);
    cloud::Map data;
    data.insert(QStringLiteral("key"), key);
    const cloud::Value result = co_await _cloud().functions().call(function, data);
    if (result.isMap()) {
        const cloud::Value &url = result.toMap().value(QStringLiteral("url"));
        if (url.isString() && !url.toString().isEmpty())
            co_return QUrl(url.toString());
    }
    co_return std::nullopt;
}

QCoro::Task<void> DesktopSyncService::_downloadFile(QString fileId, QString fileName, QString key,
                                                    std::optional<QString> folderName)
{
    // Checked here as well as in the pass, so each file id has one download at a time whoever
    // calls.
    if (_inFlightIds.contains(fileId))
        co_return;
    _inFlightIds.insert(fileId);

    try {
        _setStatus(receivingStatus(fileName));
        // Names from the cloud become path components only when they cannot leave the storage folder.
        if (!isValidPathComponent(fileName) || (hasText(folderName) && !isValidPathComponent(*folderName)))
            throw SyncError(QStringLiteral("Unsafe file or folder name in the cloud document"));
        if (UploadSessionStore::isDatabaseName(fileName)
            || (hasText(folderName) && UploadSessionStore::isDatabaseName(*folderName)))
            throw SyncError(QStringLiteral("File or folder name of the session database's files in the cloud document"));
        if (isTooLongForAFileName(fileName) || (hasText(folderName) && isTooLongForAFileName(*folderName)))
            throw SyncError(QStringLiteral("File or folder name in the cloud document too long"));

        QString targetFolder = co_await _storage.getMediaDirectory();
        if (hasText(folderName))
            targetFolder = QDir(targetFolder).filePath(*folderName);
        const QString targetPath = QDir(targetFolder).filePath(fileName);
        // The session database may lie in the storage folder: no download replaces it or its companions.
        auto checked = QtConcurrent::run(&UploadSessionStore::isDatabaseFile, sessionDatabase(), targetPath);
        const bool isDatabase = co_await checked;
        // After each await the download waits its turn in the step queue, so many downloads
        // interleave evenly.
        co_await nextStepTurn();
        if (isDatabase)
            throw SyncError(targetPath + QStringLiteral(" is the session database"));

        const std::optional<QUrl> url = co_await requestDownloadUrl(key);
        co_await nextStepTurn();
        if (!url)
            throw SyncError(QStringLiteral("Cloud function did not return a valid download URL"));

        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(targetFolder))
            throw SyncError(QStringLiteral("Cannot create folder ") + targetFolder);

        _transfers.startTransfer(fileName, fileId, QLatin1String(TransferManager::kCloud), folderName, 0);
        // A total of zero or less is treated as unknown, and no progress is reported.
        const platform::HttpDownloadClient::Progress progress = [this, fileId](qint64 received, qint64 total) {
            if (total > 0)
                _transfers.setTransferredBytes(fileId, total, received);
        };

        // An expired or refused address gets one fresh address and one more try.
        std::optional<platform::DownloadError> firstFailure;
        try {
            co_await _httpClient->download(*url, targetPath, progress);
        } catch (const platform::DownloadError &error) {
            // Any other failure, or a second 400 or 403, goes to the outer catch.
            if (error.httpStatus() != 403 && error.httpStatus() != 400)
                throw;
            firstFailure = error;
        }
        if (firstFailure) {
            const std::optional<QUrl> freshUrl = co_await requestDownloadUrl(key);
            // When no fresh address comes back, the first download's error is what gets reported.
            if (!freshUrl)
                throw *firstFailure;
            co_await nextStepTurn();
            co_await _httpClient->download(*freshUrl, targetPath, progress);
        }
        co_await nextStepTurn();

        _setStatus(savingStatus(fileName));
        // A failing confirmation is ignored; the file still counts as completed here.
        try {
            const QString function = QLatin1String(kConfirmDownloadFunction);
            cloud::Map data;
            data.insert(QStringLiteral("key"), key);
            data.insert(QStringLiteral("fileId"), fileId);
            co_await _cloud().functions().call(function, data);
        } catch (const std::exception &) {
        }
        co_await nextStepTurn();
        _transfers.completeTransfer(fileId, targetPath);
        _setStatus(kStatusIdle);
    } catch (const std::exception &error) {
        const QString text = platform::errorText(error);
        _transfers.failTransfer(fileId, text);
        _setStatus(failedStatus(fileName, text));
        platform::debugLogError(QStringLiteral("Download error: "), text);
    }
    // Reached after success or a caught failure, so the id can be tried again on a later tick.
    _inFlightIds.remove(fileId);
}

QCoro::Task<void> DesktopSyncService::_deleteLocalFile(QString fileName, std::optional<QString> folderName)
{
    try {
        // Fetched before the name check; getMediaDirectory also creates the folder.
        const QString mediaFolder = co_await _storage.getMediaDirectory();
        // An unusable name quietly deletes nothing.
        if (!isValidPathComponent(fileName))
            co_return;

        // The session database and its companions are passed over wherever they are met.
        const QString database = sessionDatabase();
        QStringList candidates;
        // The survey folder is tried before the storage folder's top level, and only the first
        // file found is removed.
        if (hasText(folderName) && isValidPathComponent(*folderName))
            candidates << QDir(mediaFolder).filePath(*folderName + QLatin1Char('/') + fileName);
        candidates << QDir(mediaFolder).filePath(fileName);
        for (const QString &candidate : candidates) {
            if (QFileInfo(candidate).isFile() && !UploadSessionStore::isDatabaseFile(database, candidate)) {
                QFile::remove(candidate);
                co_return;
            }
        }

        // Otherwise the file found by searching below the storage folder for the name is removed,
        // if any.
        if (!QFileInfo(mediaFolder).isDir())
            co_return;
        // The walk may visit many files: off the event loop.
        auto search = QtConcurrent::run(media_files::findFileBelow, mediaFolder, fileName, database);
        const std::optional<QString> found = co_await search;
        if (found)
            QFile::remove(*found);
    } catch (const std::exception &) {
    }
}
