/*
 * Keeps the resumable-upload sessions in one SQLite table. open makes or migrates the table,
 * switches the database to a write-ahead log and hands back a store whose methods each run one
 * statement and await it. Rows come back through UploadSession::fromRow, which turns absent text
 * columns into empty optionals and an absent last_chunk into -1. Writes pass optional text through
 * nullable, so an empty optional leaves the column without a value. The store holds only the
 * shared database handle; the order in which its methods are called is left to its callers.
 */
#include "app/services/upload_session_store.h"

#include <QDir>

namespace {

// The full table that a new database gets at kSchemaVersion. The -1 default of last_chunk is below
// every chunk index, so kRaiseLastChunk still accepts chunk 0.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE upload_sessions ("
    "upload_id TEXT PRIMARY KEY, "
    "file_name TEXT NOT NULL, "
    "total_chunks INTEGER NOT NULL, "
    "total_bytes INTEGER NOT NULL, "
    "last_chunk INTEGER DEFAULT -1, "
    "file_path TEXT NOT NULL, "
    "media_id TEXT, "
    "survey_id TEXT, "
    "media_type TEXT, "
    "gps_location TEXT, "
    "folder_name TEXT, "
    "created_at INTEGER NOT NULL, "
    "completed INTEGER DEFAULT 0)");

// Binds all thirteen columns in this order, so insert must pass its values in exactly the same
// order.
const QString kInsert = QStringLiteral(
    "INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, last_chunk, file_path, "
    "media_id, survey_id, media_type, gps_location, folder_name, created_at, completed) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kSelectById = QStringLiteral("SELECT * FROM upload_sessions WHERE upload_id = ?");
// The condition last_chunk < ? makes the raise one-way: a chunk that arrives late or twice changes
// no row. E.g. with last_chunk 7, raising to 5 changes 0 rows and raising to 8 changes 1.
const QString kRaiseLastChunk =
    QStringLiteral("UPDATE upload_sessions SET last_chunk = ? WHERE upload_id = ? AND last_chunk < ?");
const QString kMarkCompleted = QStringLiteral("UPDATE upload_sessions SET completed = ? WHERE upload_id = ?");
// kSelectExpired and kDeleteExpired share one condition, so the rows listed are the rows later
// removed unless a row changes between the two calls.
const QString kSelectExpired = QStringLiteral("SELECT * FROM upload_sessions WHERE created_at < ? AND completed = 0");
const QString kDeleteExpired = QStringLiteral("DELETE FROM upload_sessions WHERE created_at < ? AND completed = 0");
const QString kDeleteByMediaId = QStringLiteral("DELETE FROM upload_sessions WHERE media_id = ?");
const QString kDeleteByFileName = QStringLiteral("DELETE FROM upload_sessions WHERE file_name = ?");

// Columns that later versions added, by the version that brought them.
const QStringList kColumnsOfVersion2 = {QStringLiteral("media_id"), QStringLiteral("survey_id"),
                                        QStringLiteral("media_type"), QStringLiteral("gps_location")};

// The version argument is unused: whatever version is asked for, the table of kCreateTable is
// made.
void createTable(sqlite::Connection &db, int) { db.execute(kCreateTable); }

// An older database gains the columns it lacks. A column that is somehow there already makes its
// statement fail; that is fine, the next one is tried.
void addColumns(sqlite::Connection &db, int oldVersion, int)
{
    const auto addColumn = [&db](const QString &column) {
        try {
            db.execute(QStringLiteral("ALTER TABLE upload_sessions ADD COLUMN ") + column + QStringLiteral(" TEXT"));
        } catch (const sqlite::Error &) {
        }
    };
    // The checks add up. A version 1 database gets the four version-2 columns and then
    // folder_name, a version 2 database gets only folder_name, and a version 3 one gets nothing.
    if (oldVersion < 2) {
        for (const QString &column : kColumnsOfVersion2)
            addColumn(column);
    }
    if (oldVersion < 3)
        addColumn(QStringLiteral("folder_name"));
}

// An empty optional gives an invalid QVariant; a present text, even an empty one, gives a valid
// QVariant.
QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

// Only an invalid QVariant counts as absent; any valid value, including empty text, becomes a
// present optional.
std::optional<QString> optionalText(const sqlite::Row &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

// Each field is read from the column of the same name. last_chunk falls back to -1 when its value
// is invalid, and completed is true only for the value 1, so any other number reads as unfinished.
UploadSession UploadSession::fromRow(const sqlite::Row &row)
{
    UploadSession session;
    session.uploadId = row.value(QStringLiteral("upload_id")).toString();
    session.fileName = row.value(QStringLiteral("file_name")).toString();
    session.totalChunks = row.value(QStringLiteral("total_chunks")).toLongLong();
    session.totalBytes = row.value(QStringLiteral("total_bytes")).toLongLong();
    const QVariant lastChunk = row.value(QStringLiteral("last_chunk"));
    session.lastChunk = lastChunk.isValid() ? lastChunk.toLongLong() : -1;
    session.filePath = row.value(QStringLiteral("file_path")).toString();
    session.mediaId = optionalText(row, QStringLiteral("media_id"));
    session.surveyId = optionalText(row, QStringLiteral("survey_id"));
    session.mediaType = optionalText(row, QStringLiteral("media_type"));
    session.gpsLocation = optionalText(row, QStringLiteral("gps_location"));
    session.folderName = optionalText(row, QStringLiteral("folder_name"));
    session.createdAt = row.value(QStringLiteral("created_at")).toLongLong();
    session.completed = row.value(QStringLiteral("completed")).toLongLong() == 1;
    return session;
}

QString UploadSessionStore::databasePath(const QString &documentsFolder)
{
    // E.g. "/home/me/Documents" gives "/home/me/Documents/survys/upload_sessions.db"; nothing here
    // creates the folder.
    return QDir(documentsFolder).filePath(kFolderName + QLatin1Char('/') + kFileName);
}

bool UploadSessionStore::isDatabaseFileName(const QString &fileName)
{
    // Built once, on the first call. The -wal and -shm names matter because open switches the
    // database to a write-ahead log; -journal covers a rollback journal.
    static const QStringList companions{kFileName,
                                        kFileName + QStringLiteral("-wal"),
                                        kFileName + QStringLiteral("-shm"),
                                        kFileName + QStringLiteral("-journal")};
    return companions.contains(fileName);
}

QCoro::Task<std::shared_ptr<UploadSessionStore>> UploadSessionStore::open(QString path)
{
    // createTable and addColumns go to the opening together with kSchemaVersion, which is the
    // version the table is brought to.
    auto opened = sqlite::Database::open(path, sqlite::OpenOptions{kSchemaVersion, &createTable, &addColumns});
    std::shared_ptr<sqlite::Database> db = co_await opened;
    // Every chunk raises last_chunk: a write-ahead log lets those commits skip the disk flush that a
    // rollback journal needs each time. A commit lost to a power cut only makes the phone resend a chunk.
    auto walMode = db->query(QStringLiteral("PRAGMA journal_mode = WAL"));
    co_await walMode;
    auto relaxedSync = db->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    co_await relaxedSync;
    // The store shares ownership of the database handle, and database() exposes that handle by
    // reference.
    co_return std::make_shared<UploadSessionStore>(std::move(db));
}

QCoro::Task<void> UploadSessionStore::insert(UploadSession session)
{
    // Values follow kInsert's column order. The optional fields pass through nullable, and
    // completed is stored as 1 or 0, which is what fromRow reads back.
    auto inserted = m_db->execute(kInsert, {session.uploadId, session.fileName, session.totalChunks,
                                            session.totalBytes, session.lastChunk, session.filePath,
                                            nullable(session.mediaId), nullable(session.surveyId),
                                            nullable(session.mediaType), nullable(session.gpsLocation),
                                            nullable(session.folderName), session.createdAt,
                                            session.completed ? 1 : 0});
    co_await inserted;
}

QCoro::Task<std::optional<UploadSession>> UploadSessionStore::find(QString uploadId)
{
    auto selected = m_db->query(kSelectById, {uploadId});
    const sqlite::Rows rows = co_await selected;
    // upload_id is the primary key, so at most one row matches; no row gives an empty optional.
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return UploadSession::fromRow(rows.first());
}

QCoro::Task<qint64> UploadSessionStore::raiseLastChunk(QString uploadId, qint64 chunk)
{
    // chunk is bound twice: once as the new value and once for the comparison.
    auto updated = m_db->execute(kRaiseLastChunk, {chunk, uploadId, chunk});
    // A result of 0 means the session is missing or already at or above chunk.
    co_return co_await updated;
}

QCoro::Task<qint64> UploadSessionStore::markCompleted(QString uploadId)
{
    // Sets completed to 1 whether or not it was already 1.
    auto updated = m_db->execute(kMarkCompleted, {1, uploadId});
    co_return co_await updated;
}

QCoro::Task<std::vector<UploadSession>> UploadSessionStore::expired(qint64 cutoffMillis)
{
    // Only unfinished sessions are listed; a completed one is never listed, however old it is.
    auto selected = m_db->query(kSelectExpired, {cutoffMillis});
    const sqlite::Rows rows = co_await selected;
    std::vector<UploadSession> sessions;
    sessions.reserve(size_t(rows.size()));
    for (const sqlite::Row &row : rows)
        sessions.push_back(UploadSession::fromRow(row));
    co_return sessions;
}

QCoro::Task<qint64> UploadSessionStore::removeExpired(qint64 cutoffMillis)
{
    // Removes only table rows, not the files named by file_path. expired is the way to learn those
    // paths before the rows are gone.
    auto removed = m_db->execute(kDeleteExpired, {cutoffMillis});
    co_return co_await removed;
}

QCoro::Task<qint64> UploadSessionStore::removeByMediaId(QString mediaId)
{
    // Removes every session with this media id, finished or not.
    auto removed = m_db->execute(kDeleteByMediaId, {mediaId});
    co_return co_await removed;
}

QCoro::Task<qint64> UploadSessionStore::removeByFileName(QString fileName)
{
    // Matches file_name exactly; all sessions with that name are removed together.
    auto removed = m_db->execute(kDeleteByFileName, {fileName});
    co_return co_await removed;
}
