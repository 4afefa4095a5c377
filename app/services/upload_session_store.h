#pragma once

#include "platform/sqlite/sqlite_database.h"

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

// The statements of the resumable-upload session table, over its SQLite database.
class UploadSessionStore {
public:
    static constexpr int kSchemaVersion = 3;
    static inline const QString kFolderName = QStringLiteral("survys");
    static inline const QString kFileName = QStringLiteral("upload_sessions.db");

    // The database file below the user's Documents folder.
    static QString databasePath(const QString &documentsFolder);
    // Whether a file of this name is the database or one of SQLite's companion files. The database lies in
    // the default storage folder, so the deletions the phone asks for must pass these names over.
    static bool isDatabaseFileName(const QString &fileName);

    // Opens the file (created when missing) and brings its table to kSchemaVersion.
    static QCoro::Task<std::shared_ptr<UploadSessionStore>> open(QString path);

    explicit UploadSessionStore(std::shared_ptr<sqlite::Database> db) : m_db(std::move(db)) {}

    QCoro::Task<void> insert(UploadSession session);
    // The session with that id, or none.
    QCoro::Task<std::optional<UploadSession>> find(QString uploadId);
    // Sets last_chunk to chunk unless it already is as high; gives the rows changed (0 or 1).
    QCoro::Task<qint64> raiseLastChunk(QString uploadId, qint64 chunk);
    QCoro::Task<qint64> markCompleted(QString uploadId);
    // Unfinished sessions created before the cut-off.
    QCoro::Task<std::vector<UploadSession>> expired(qint64 cutoffMillis);
    QCoro::Task<qint64> removeExpired(qint64 cutoffMillis);
    QCoro::Task<qint64> removeByMediaId(QString mediaId);
    QCoro::Task<qint64> removeByFileName(QString fileName);

    sqlite::Database &database() { return *m_db; }

private:
    std::shared_ptr<sqlite::Database> m_db;
};
