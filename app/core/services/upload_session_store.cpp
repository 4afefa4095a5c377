/*
 * Keeps the sessions of resumable uploads in an SQLite database and answers path questions about
 * that database's own files. open() brings upload_sessions to kSchemaVersion through createTable
 * or addColumns, then adds the progress tables beside it. Each other method issues fixed
 * statements and awaits the answer as a coroutine. Beside the database the store keeps a bounded
 * map from upload id to temporary file path, filled by insert() and find() and emptied by each
 * removal; a removal counter keeps an answer that overlapped a removal out of that map. The
 * progress statements need their row first: startRecordingChunks() before recordWholeChunk(),
 * recordDestination() before recordFiledAs().
 */
#include "app/core/services/upload_session_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <sys/stat.h>

namespace {

// The whole table as a new database gets it; an older one reaches the same columns through
// addColumns. last_chunk starts at -1, below every chunk index, so the raise in kRaiseLastChunk
// already passes for chunk 0.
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

// Thirteen placeholders in column order; insert() binds its values in exactly this order, so a new
// column must be added to both.
const QString kInsert = QStringLiteral(
    "INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, last_chunk, file_path, "
    "media_id, survey_id, media_type, gps_location, folder_name, created_at, completed) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
const QString kSelectById = QStringLiteral("SELECT * FROM upload_sessions WHERE upload_id = ?");
// The test last_chunk < ? makes the update only raise: with last_chunk 7, a late chunk 3 changes
// nothing, while chunk 9 sets 9.
const QString kRaiseLastChunk =
    QStringLiteral("UPDATE upload_sessions SET last_chunk = ? WHERE upload_id = ? AND last_chunk < ?");
const QString kMarkCompleted = QStringLiteral("UPDATE upload_sessions SET completed = ? WHERE upload_id = ?");
// Only unfinished sessions older than the cut-off; a completed row stays whatever its age.
const QString kDeleteExpired = QStringLiteral("DELETE FROM upload_sessions WHERE created_at < ? AND completed = 0");
// The same condition as kDeleteExpired, so with the same cut-off, asked before the removal, it
// names the files of the rows that removal will take.
const QString kSelectExpiredFilePaths =
    QStringLiteral("SELECT file_path FROM upload_sessions WHERE created_at < ? AND completed = 0");
// The removed rows name their temporary files: a removed session takes its file with it.
const QString kDeleteByMediaId = QStringLiteral("DELETE FROM upload_sessions WHERE media_id = ? RETURNING file_path");
const QString kDeleteByFileName =
    QStringLiteral("DELETE FROM upload_sessions WHERE file_name = ? RETURNING file_path");
// json_each turns the one bound JSON array into a row per element; ids that no session has simply
// match nothing.
const QString kSelectKnownIds =
    QStringLiteral("SELECT upload_id FROM upload_sessions WHERE upload_id IN (SELECT value FROM json_each(?))");

// Beside upload_sessions, whose columns keep their meaning: the record of whole chunks and of a completion's
// progress. Created where missing at every opening; the schema version stays, so that rows of older
// databases are simply rows without a record. Deleting a session row deletes its record with it.
const QStringList kCreateProgressTables = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS upload_progress ("
                   "upload_id TEXT PRIMARY KEY, "
                   "chunks_recorded INTEGER NOT NULL DEFAULT 0, "
                   "destination TEXT, "
                   "filed_device INTEGER, "
                   "filed_inode INTEGER)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS upload_chunks ("
                   "upload_id TEXT NOT NULL, "
                   "chunk_index INTEGER NOT NULL, "
                   "PRIMARY KEY (upload_id, chunk_index)) WITHOUT ROWID"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS upload_sessions_record_cleanup AFTER DELETE ON upload_sessions "
                   "BEGIN "
                   "DELETE FROM upload_progress WHERE upload_id = old.upload_id; "
                   "DELETE FROM upload_chunks WHERE upload_id = old.upload_id; "
                   "END"),
};
// chunks_recorded 1 marks a session recorded from its start; a second start for the same id breaks
// the primary key and the statement fails.
const QString kStartRecording =
    QStringLiteral("INSERT INTO upload_progress (upload_id, chunks_recorded) VALUES (?, 1)");
const QString kSelectProgress = QStringLiteral(
    "SELECT chunks_recorded, destination, filed_device, filed_inode FROM upload_progress WHERE upload_id = ?");
// Only for sessions whose chunks are recorded from their start.
const QString kRecordChunk = QStringLiteral(
    "INSERT OR IGNORE INTO upload_chunks (upload_id, chunk_index) "
    "SELECT upload_id, ? FROM upload_progress WHERE upload_id = ? AND chunks_recorded = 1");
// The ORDER BY is what makes wholeChunks() ascending.
const QString kSelectChunks =
    QStringLiteral("SELECT chunk_index FROM upload_chunks WHERE upload_id = ? ORDER BY chunk_index");
// Used by forgetChunks() and by recordWholeChunk() when the temporary file was created anew.
const QString kForgetChunks = QStringLiteral("DELETE FROM upload_chunks WHERE upload_id = ?");
// A row of an older database gets a progress row here, without a chunk record.
const QString kRecordDestination = QStringLiteral(
    "INSERT INTO upload_progress (upload_id, destination) "
    "SELECT upload_id, ? FROM upload_sessions WHERE upload_id = ? "
    "ON CONFLICT (upload_id) DO UPDATE SET destination = excluded.destination, filed_device = NULL, "
    "filed_inode = NULL");
// A plain UPDATE: with no progress row (no recordDestination() yet) nothing is recorded and no
// error follows.
const QString kRecordFiledAs =
    QStringLiteral("UPDATE upload_progress SET filed_device = ?, filed_inode = ? WHERE upload_id = ?");
// A progress row without a destination, or one whose session is already completed, is not listed.
const QString kSelectUnfinishedCompletions = QStringLiteral(
    "SELECT p.upload_id, p.destination FROM upload_progress p JOIN upload_sessions s ON s.upload_id = p.upload_id "
    "WHERE p.destination IS NOT NULL AND s.completed = 0");

// Columns that later versions added, by the version that brought them.
const QStringList kColumnsOfVersion2 = {QStringLiteral("media_id"), QStringLiteral("survey_id"),
                                        QStringLiteral("media_type"), QStringLiteral("gps_location")};

// The version argument is not needed: a new database always gets the table at the current version.
void createTable(sqlite::Connection &db, int) { db.execute(kCreateTable); }

// An older database gains the columns it lacks. A column that is somehow there already makes its
// statement fail; that is fine, the next one is tried.
void addColumns(sqlite::Connection &db, int oldVersion, int)
{
    // Any sqlite::Error is swallowed, so one failing column never stops the others or the opening.
    const auto addColumn = [&db](const QString &column) {
        try {
            db.execute(QStringLiteral("ALTER TABLE upload_sessions ADD COLUMN ") + column + QStringLiteral(" TEXT"));
        } catch (const sqlite::Error &) {
        }
    };
    // From version 1 a database gains the four columns of version 2 and then folder_name; from
    // version 2, only folder_name.
    if (oldVersion < 2) {
        for (const QString &column : kColumnsOfVersion2)
            addColumn(column);
    }
    if (oldVersion < 3)
        addColumn(QStringLiteral("folder_name"));
}

// Rows with an empty file_path are skipped, so the caller never gets an empty path to remove.
QStringList filePathsOf(const sqlite::Rows &rows)
{
    QStringList paths;
    paths.reserve(rows.size());
    for (const sqlite::Row &row : rows) {
        const QString path = row.value(QStringLiteral("file_path")).toString();
        if (!path.isEmpty())
            paths.append(path);
    }
    return paths;
}

// An empty optional binds as an invalid QVariant, which the store writes as NULL.
QVariant nullable(const std::optional<QString> &text) { return text ? QVariant(*text) : QVariant(); }

// An invalid value becomes none; any other becomes its text.
std::optional<QString> optionalText(const sqlite::Row &row, const QString &column)
{
    const QVariant value = row.value(column);
    return value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
}

}  // namespace

// A missing last_chunk falls back to -1 as in the table default, and completed is true only for
// exactly 1.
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

// With documentsFolder "/home/u/Documents" this gives
// "/home/u/Documents/survys/upload_sessions.db".
QString UploadSessionStore::databasePath(const QString &documentsFolder)
{
    return QDir(documentsFolder).filePath(kFolderName + QLatin1Char('/') + kFileName);
}

namespace {

// The empty suffix stands for the database file itself; the others are the names SQLite gives its
// write-ahead log, shared memory and rollback journal.
const QStringList kCompanionSuffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"),
                                        QStringLiteral("-journal")};

// stat() follows links; any failure, a missing file included, gives none.
std::optional<struct stat> statOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return info;
}

// Device and inode together identify a file regardless of its name or the path that reached it.
bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

bool UploadSessionStore::isDatabaseFile(const QString &databasePath, const QString &path)
{
    const QFileInfo database(databasePath);
    const QFileInfo candidate(path);
    // The same folder under another spelling (a link, "..") with a companion's name.
    const std::optional<struct stat> databaseFolder = statOf(database.absolutePath());
    const std::optional<struct stat> candidateFolder = statOf(candidate.absolutePath());
    // When either folder cannot be stat'ed the name test is skipped and only the file test below
    // can match; this name comparison is case-sensitive, unlike isDatabaseName().
    if (databaseFolder && candidateFolder && sameFile(*databaseFolder, *candidateFolder)) {
        for (const QString &suffix : kCompanionSuffixes) {
            if (candidate.fileName() == database.fileName() + suffix)
                return true;
        }
    }
    // The very file under another name (a hard link, a file system that ignores case).
    const std::optional<struct stat> target = statOf(path);
    // A path that does not exist cannot be the same file as a companion.
    if (!target)
        return false;
    // Only companions that exist are compared; a missing one gives no stat and cannot match.
    for (const QString &suffix : kCompanionSuffixes) {
        const std::optional<struct stat> companion = statOf(database.absoluteFilePath() + suffix);
        if (companion && sameFile(*companion, *target))
            return true;
    }
    return false;
}

// Compared without case, so "Upload_Sessions.DB-WAL" matches the log's name as surely as the exact
// spelling does.
bool UploadSessionStore::isDatabaseName(const QString &name)
{
    for (const QString &suffix : kCompanionSuffixes) {
        if (name.compare(kFileName + suffix, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::optional<QString> UploadSessionStore::obstacleToOpening(const QString &path)
{
    for (const QString &suffix : kCompanionSuffixes) {
        const QString companion = path + suffix;
        struct stat info {};
        // A missing companion and a regular file both pass; because stat() follows links, a link
        // to a regular file passes too.
        if (::stat(QFile::encodeName(companion).constData(), &info) != 0 || S_ISREG(info.st_mode))
            continue;
        // The first companion that is something else is reported; later ones are not checked.
        const QString what = S_ISDIR(info.st_mode) ? QStringLiteral("a folder") : QStringLiteral("something other than a file");
        return QStringLiteral("%1 is %2 where the session database's own file belongs; SQLite cannot open the "
                              "database until it is moved away")
            .arg(companion, what);
    }
    return std::nullopt;
}

QCoro::Task<std::shared_ptr<UploadSessionStore>> UploadSessionStore::open(QString path)
{
    // Every chunk raises last_chunk: a write-ahead log lets those commits skip the disk flush that a
    // rollback journal needs each time. A commit lost to a power cut only makes the phone resend a chunk.
    auto opened = sqlite::Database::open(
        path, sqlite::OpenOptions{kSchemaVersion, &createTable, &addColumns, /*writeAheadLog=*/true});
    std::shared_ptr<sqlite::Database> db = co_await opened;
    // Run at every opening, not only on creation; IF NOT EXISTS makes the repeats do nothing on a
    // database that has the tables.
    for (const QString &statement : kCreateProgressTables) {
        auto created = db->execute(statement);
        co_await created;
    }
    co_return std::make_shared<UploadSessionStore>(std::move(db));
}

QCoro::Task<void> UploadSessionStore::insert(UploadSession session)
{
    // Taken before the await: if a removal is issued while the insert runs, the counter moves and
    // the path is not remembered.
    const quint64 removalsBefore = _removals;
    auto inserted = _db->execute(kInsert, {session.uploadId, session.fileName, session.totalChunks,
                                            session.totalBytes, session.lastChunk, session.filePath,
                                            nullable(session.mediaId), nullable(session.surveyId),
                                            nullable(session.mediaType), nullable(session.gpsLocation),
                                            nullable(session.folderName), session.createdAt,
                                            session.completed ? 1 : 0});
    co_await inserted;
    rememberFilePath(session.uploadId, session.filePath, removalsBefore);
}

QCoro::Task<std::optional<UploadSession>> UploadSessionStore::find(QString uploadId)
{
    // As in insert(), a removal issued during the query keeps this possibly stale row out of the
    // memory of file paths.
    const quint64 removalsBefore = _removals;
    auto selected = _db->query(kSelectById, {uploadId});
    const sqlite::Rows rows = co_await selected;
    if (rows.isEmpty())
        co_return std::nullopt;
    UploadSession session = UploadSession::fromRow(rows.first());
    rememberFilePath(session.uploadId, session.filePath, removalsBefore);
    co_return session;
}

std::optional<QString> UploadSessionStore::knownFilePath(const QString &uploadId) const
{
    const auto known = _knownFilePaths.constFind(uploadId);
    if (known == _knownFilePaths.cend())
        return std::nullopt;
    return *known;
}

void UploadSessionStore::rememberFilePath(const QString &uploadId, const QString &filePath, quint64 removalsBefore)
{
    // A removal happened since the caller's statement was issued, so its path may belong to a
    // removed session.
    if (_removals != removalsBefore)
        return;
    // At the limit the map is emptied wholesale instead of evicting one entry; knownFilePath()
    // then answers none until insert() and find() fill it again.
    if (_knownFilePaths.size() >= kMaxKnownFilePaths)
        _knownFilePaths.clear();
    _knownFilePaths.insert(uploadId, filePath);
}

void UploadSessionStore::forgetFilePaths()
{
    // The increment makes the removalsBefore of every insert() or find() still in flight differ,
    // so none of them remembers a path.
    ++_removals;
    _knownFilePaths.clear();
}

QCoro::Task<qint64> UploadSessionStore::markCompleted(QString uploadId)
{
    auto updated = _db->execute(kMarkCompleted, {1, uploadId});
    co_return co_await updated;
}

// Gives no files; expiredFilePaths() with the same cut-off names them, and only while the rows
// still exist, so it must be asked first.
QCoro::Task<qint64> UploadSessionStore::removeExpired(qint64 cutoffMillis)
{
    forgetFilePaths();
    auto removed = _db->execute(kDeleteExpired, {cutoffMillis});
    co_return co_await removed;
}

QCoro::Task<QStringList> UploadSessionStore::expiredFilePaths(qint64 cutoffMillis)
{
    auto selected = _db->query(kSelectExpiredFilePaths, {cutoffMillis});
    const sqlite::Rows rows = co_await selected;
    co_return filePathsOf(rows);
}

// RETURNING hands back the deleted rows' file paths from the same statement, so no second query
// can miss or add a session.
QCoro::Task<QStringList> UploadSessionStore::removeByMediaId(QString mediaId)
{
    forgetFilePaths();
    auto removed = _db->query(kDeleteByMediaId, {mediaId});
    const sqlite::Rows rows = co_await removed;
    co_return filePathsOf(rows);
}

QCoro::Task<QStringList> UploadSessionStore::removeByFileName(QString fileName)
{
    forgetFilePaths();
    auto removed = _db->query(kDeleteByFileName, {fileName});
    const sqlite::Rows rows = co_await removed;
    co_return filePathsOf(rows);
}

QCoro::Task<QSet<QString>> UploadSessionStore::knownUploadIds(QStringList uploadIds)
{
    // One bound JSON array: any number of ids in one constant statement.
    const QString idArray =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(uploadIds)).toJson(QJsonDocument::Compact));
    auto selected = _db->query(kSelectKnownIds, {idArray});
    const sqlite::Rows rows = co_await selected;
    QSet<QString> known;
    for (const sqlite::Row &row : rows)
        known.insert(row.value(QStringLiteral("upload_id")).toString());
    co_return known;
}

QCoro::Task<void> UploadSessionStore::startRecordingChunks(QString uploadId)
{
    auto inserted = _db->execute(kStartRecording, {uploadId});
    co_await inserted;
}

QCoro::Task<std::optional<UploadProgress>> UploadSessionStore::progress(QString uploadId)
{
    auto selected = _db->query(kSelectProgress, {uploadId});
    const sqlite::Rows rows = co_await selected;
    if (rows.isEmpty())
        co_return std::nullopt;
    const sqlite::Row &row = rows.first();
    UploadProgress progress;
    // Only exactly 1 counts; rows made by kRecordDestination take the column default and so have
    // no chunk record.
    progress.chunksRecorded = row.value(QStringLiteral("chunks_recorded")).toLongLong() == 1;
    if (!row.isNull(QStringLiteral("destination")))
        progress.destination = row.value(QStringLiteral("destination")).toString();
    // filedAs needs both columns; recordDestination() sets both NULL, so a new destination never
    // carries an old identity.
    if (!row.isNull(QStringLiteral("filed_device")) && !row.isNull(QStringLiteral("filed_inode")))
        progress.filedAs = upload_files::FileIdentity{row.value(QStringLiteral("filed_device")).toLongLong(),
                                                      row.value(QStringLiteral("filed_inode")).toLongLong()};
    co_return progress;
}

QCoro::Task<void> UploadSessionStore::recordWholeChunk(QString uploadId, qint64 index, bool fileCreatedAnew)
{
    // One commit for all of it: this runs between a chunk's write and its answer.
    QList<sqlite::Database::Statement> statements{{kRaiseLastChunk, {index, uploadId, index}}};
    // The forget comes after the raise and before the record, so the old file's chunks go and this
    // chunk stays recorded; in the other order it would be deleted too.
    if (fileCreatedAnew)
        statements.append({kForgetChunks, {uploadId}});
    // Inserts only where a progress row with chunks_recorded 1 exists; OR IGNORE makes a resent
    // chunk leave one row.
    statements.append({kRecordChunk, {index, uploadId}});
    auto recorded = _db->executeTogether(std::move(statements));
    co_await recorded;
}

QCoro::Task<std::vector<qint64>> UploadSessionStore::wholeChunks(QString uploadId)
{
    auto selected = _db->query(kSelectChunks, {uploadId});
    const sqlite::Rows rows = co_await selected;
    std::vector<qint64> indexes;
    indexes.reserve(size_t(rows.size()));
    for (const sqlite::Row &row : rows)
        indexes.push_back(row.value(QStringLiteral("chunk_index")).toLongLong());
    co_return indexes;
}

QCoro::Task<void> UploadSessionStore::forgetChunks(QString uploadId)
{
    auto forgotten = _db->execute(kForgetChunks, {uploadId});
    co_await forgotten;
}

QCoro::Task<void> UploadSessionStore::recordDestination(QString uploadId, QString destination)
{
    // An insert-or-update: a session of an older database gets its progress row here, and an id
    // with no session row inserts nothing.
    auto recorded = _db->execute(kRecordDestination, {destination, uploadId});
    co_await recorded;
}

QCoro::Task<void> UploadSessionStore::recordFiledAs(QString uploadId, upload_files::FileIdentity identity)
{
    // Changes nothing when the session has no progress row.
    auto recorded = _db->execute(kRecordFiledAs, {identity.device, identity.inode, uploadId});
    co_await recorded;
}

QCoro::Task<std::vector<std::pair<QString, QString>>> UploadSessionStore::unfinishedCompletions()
{
    auto selected = _db->query(kSelectUnfinishedCompletions);
    const sqlite::Rows rows = co_await selected;
    std::vector<std::pair<QString, QString>> completions;
    for (const sqlite::Row &row : rows)
        completions.emplace_back(row.value(QStringLiteral("upload_id")).toString(),
                                 row.value(QStringLiteral("destination")).toString());
    co_return completions;
}
