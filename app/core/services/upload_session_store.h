#pragma once

#include "app/core/services/upload_files.h"
#include "platform/sqlite/sqlite_database.h"

#include <QHash>
#include <QSet>
#include <QStringList>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

// One row of the upload_sessions table. The optional columns are NULL in rows that older databases held
// before their migration (and gpsLocation when the phone sent none).
struct UploadSession {
    QString uploadId;
    QString fileName;
    qint64 totalChunks = 0;
    qint64 totalBytes = 0;
    qint64 lastChunk = -1;
    QString filePath;
    std::optional<QString> mediaId;
    std::optional<QString> surveyId;
    std::optional<QString> mediaType;
    std::optional<QString> gpsLocation;
    std::optional<QString> folderName;
    qint64 createdAt = 0;  // milliseconds since the epoch
    bool completed = false;

    static UploadSession fromRow(const sqlite::Row &row);
    friend bool operator==(const UploadSession &, const UploadSession &) = default;
};

// What the store keeps beside a session row, from the tables upload_progress and upload_chunks. Rows made
// before these tables existed have none of it and keep the older behaviour.
struct UploadProgress {
    // Whole chunks are recorded (since /upload/init); a resume and the completion go by that record.
    bool chunksRecorded = false;
    // Where a completion began to file the upload; set before anything is moved.
    std::optional<QString> destination;
    // The file that stands at destination once the upload is filed there.
    std::optional<upload_files::FileIdentity> filedAs;
};

// The statements of the resumable-upload session table, over its SQLite database.
class UploadSessionStore {
public:
    static constexpr int kSchemaVersion = 3;
    static inline const QString kFolderName = QStringLiteral("survys");
    static inline const QString kFileName = QStringLiteral("upload_sessions.db");

    // The database file below the user's Documents folder.
    static QString databasePath(const QString &documentsFolder);
    // Whether path is the database at databasePath or one of its companion files, whatever way the path
    // spells the folder: the one test of "this file is ours, not the user's". The database lies in the
    // default storage folder, within reach of the uploads, downloads and deletions the phone asks for.
    // Blocks on the file system.
    static bool isDatabaseFile(const QString &databasePath, const QString &path);
    // Whether name is the database's file name or a companion's, in any case (Windows ignores it). No survey
    // folder and no received file may take such a name anywhere: in the database's folder SQLite would
    // take it for its own and fail to open, and the storage folder can be that folder.
    static bool isDatabaseName(const QString &name);
    // What stands where the database at path or one of its companions belongs and SQLite cannot use (a
    // folder, say), told with its path; none when nothing does. Blocks on the file system.
    static std::optional<QString> obstacleToOpening(const QString &path);

    // Opens the file (created when missing) and brings its table to kSchemaVersion.
    static QCoro::Task<std::shared_ptr<UploadSessionStore>> open(QString path);

    explicit UploadSessionStore(std::shared_ptr<sqlite::Database> db) : _db(std::move(db)) {}

    QCoro::Task<void> insert(UploadSession session);
    // The session with that id, or none.
    QCoro::Task<std::optional<UploadSession>> find(QString uploadId);
    // The temporary file of a session that this store inserted or found and has not removed since, without
    // waiting for the database: a chunk can start writing as soon as its header is in. None means unknown
    // here, not absent: ask find().
    std::optional<QString> knownFilePath(const QString &uploadId) const;
    QCoro::Task<qint64> markCompleted(QString uploadId);
    // The temporary files of the unfinished sessions created before the cut-off.
    QCoro::Task<QStringList> expiredFilePaths(qint64 cutoffMillis);
    QCoro::Task<qint64> removeExpired(qint64 cutoffMillis);
    // Each gives the temporary files of the sessions it removed.
    QCoro::Task<QStringList> removeByMediaId(QString mediaId);
    QCoro::Task<QStringList> removeByFileName(QString fileName);
    // Of the given upload ids, those that some session has.
    QCoro::Task<QSet<QString>> knownUploadIds(QStringList uploadIds);

    // Starts the record of whole chunks of a new session.
    QCoro::Task<void> startRecordingChunks(QString uploadId);
    // None for a session that began before the record existed.
    QCoro::Task<std::optional<UploadProgress>> progress(QString uploadId);
    // Records a chunk that was written whole, and raises last_chunk to it unless it is as high already. When its write
    // had to create the temporary file anew, the chunks recorded before are gone with the old file and are
    // forgotten first.
    QCoro::Task<void> recordWholeChunk(QString uploadId, qint64 index, bool fileCreatedAnew);
    // The recorded whole chunks, ascending.
    QCoro::Task<std::vector<qint64>> wholeChunks(QString uploadId);
    QCoro::Task<void> forgetChunks(QString uploadId);
    // Records where the completion files the upload, before it moves anything; forgets an earlier filedAs.
    QCoro::Task<void> recordDestination(QString uploadId, QString destination);
    QCoro::Task<void> recordFiledAs(QString uploadId, upload_files::FileIdentity identity);
    // Open sessions whose completion began: upload id and destination.
    QCoro::Task<std::vector<std::pair<QString, QString>>> unfinishedCompletions();

    sqlite::Database &database() { return *_db; }

private:
    // Beyond this many sessions the memory of file paths starts again; find() answers meanwhile.
    static constexpr qsizetype kMaxKnownFilePaths = 4096;

    void rememberFilePath(const QString &uploadId, const QString &filePath, quint64 removalsBefore);
    // Called as a removal is issued, before it runs: an answer of find() that was issued earlier may still
    // hold a row that the removal takes.
    void forgetFilePaths();

    std::shared_ptr<sqlite::Database> _db;
    QHash<QString, QString> _knownFilePaths;
    quint64 _removals = 0;
};
