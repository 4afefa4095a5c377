#include "platform/local_cloud/local_store.h"

#include "platform/cloud/cloud_error.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <sqlite3.h>

#include <qcoro/qcorofuture.h>

#include <future>

namespace local_cloud {

namespace {
// Another process (the phone simulator, a second client) may hold the write lock for a moment.
constexpr int kBusyTimeoutMs = 5000;
// Between tries to switch a new file to WAL while another connection switches it too.
constexpr unsigned long kJournalModeRetryPauseMs = 5;
// Indexes on filtered fields that one file may hold; queries on further fields read the whole collection.
constexpr int kMaxFieldIndexes = 16;
constexpr char kFieldIndexPrefix[] = "documents_by_field_";

// A top-level field of the stored JSON as SQLite reads it; NULL for a row that is not JSON, so that an index on
// it never refuses a write. fieldName is a plain name (letters, digits, underscores).
QByteArray fieldExpression(const QString &fieldName)
{
    // The name goes into the SQL text (an expression index matches only a literal path): nothing but a plain name.
    if (!isPlainFieldName(fieldName))
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("invalid-argument"),
                                QStringLiteral("Not a plain field name: %1").arg(fieldName));
    const QByteArray path = "'$." + fieldName.toUtf8() + "'";
    return "(CASE WHEN json_valid(data) THEN json_extract(data, " + path + ") END)";
}

// Index names are case-insensitive in SQLite, field names are not: the name carries the field in hex.
QByteArray fieldIndexName(const QString &fieldName) { return kFieldIndexPrefix + fieldName.toUtf8().toHex(); }

QByteArray whereTextSql(const QString &fieldName)
{
    // "+id": sorting the few matches beats walking the collection's index in id order, which SQLite, without
    // statistics, would otherwise prefer.
    return "SELECT id, data FROM documents WHERE collection = ? AND " + fieldExpression(fieldName) + " = ? ORDER BY +id";
}

constexpr const char *kSchema[] = {
    "CREATE TABLE IF NOT EXISTS documents ("
    " path TEXT PRIMARY KEY NOT NULL,"
    " collection TEXT NOT NULL,"
    " id TEXT NOT NULL,"
    " data TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS documents_by_collection ON documents (collection, id)",
    // A counter per collection, raised by every change of one of its documents whoever makes it: listeners
    // that notice another connection's change refresh only the collections whose counter moved.
    "CREATE TABLE IF NOT EXISTS collection_versions ("
    " collection TEXT PRIMARY KEY NOT NULL,"
    " version INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TRIGGER IF NOT EXISTS documents_inserted AFTER INSERT ON documents BEGIN"
    " INSERT INTO collection_versions (collection, version) VALUES (new.collection, 1)"
    " ON CONFLICT (collection) DO UPDATE SET version = version + 1; END",
    "CREATE TRIGGER IF NOT EXISTS documents_updated AFTER UPDATE ON documents BEGIN"
    " INSERT INTO collection_versions (collection, version) VALUES (new.collection, 1)"
    " ON CONFLICT (collection) DO UPDATE SET version = version + 1; END",
    "CREATE TRIGGER IF NOT EXISTS documents_deleted AFTER DELETE ON documents BEGIN"
    " INSERT INTO collection_versions (collection, version) VALUES (old.collection, 1)"
    " ON CONFLICT (collection) DO UPDATE SET version = version + 1; END",
    "CREATE TABLE IF NOT EXISTS accounts ("
    " uid TEXT PRIMARY KEY NOT NULL,"
    " email TEXT,"
    " display_name TEXT,"
    " phone_number TEXT)",
};
}  // namespace

bool isPlainFieldName(const QString &name)
{
    // Anchored at the very end: "$" would also accept a name that ends in a line break.
    static const QRegularExpression plainName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*")));
    return name.size() <= kMaxPlainFieldNameLength && plainName.match(name).hasMatch();
}

struct StoreConnection::Statement {
    sqlite3_stmt *stmt = nullptr;
    StoreConnection *owner = nullptr;

    Statement(sqlite3_stmt *s, StoreConnection *o) : stmt(s), owner(o) {}
    Statement(const Statement &) = delete;
    ~Statement() { sqlite3_finalize(stmt); }

    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        check(sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, const QByteArray &bytes)
    {
        check(sqlite3_bind_text(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT));
    }
    void bind(int index, const std::optional<QString> &text)
    {
        if (text)
            bind(index, *text);
        else
            check(sqlite3_bind_null(stmt, index));
    }
    // True while a row is available.
    bool step()
    {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc != SQLITE_DONE)
            owner->fail("step");
        return false;
    }
    QByteArray bytes(int column) const
    {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    QString text(int column) const { return QString::fromUtf8(bytes(column)); }
    std::optional<QString> optionalText(int column) const
    {
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
            return std::nullopt;
        return text(column);
    }
    qint64 integer(int column) const { return sqlite3_column_int64(stmt, column); }
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            owner->fail("bind");
    }
};

StoreConnection::StoreConnection(const QString &databaseFile)
{
    const int rc = sqlite3_open_v2(QFile::encodeName(databaseFile).constData(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = _db ? QString::fromUtf8(sqlite3_errmsg(_db)) : QStringLiteral("out of memory");
        sqlite3_close(_db);
        _db = nullptr;
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("unavailable"),
                                QStringLiteral("Cannot open %1: %2").arg(databaseFile, message));
    }
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
    try {
        enableWriteAheadLog();
        execute("PRAGMA synchronous=NORMAL");
        inWriteTransaction([this] {
            for (const char *sql : kSchema)
                execute(sql);
        });
    } catch (...) {
        sqlite3_close(_db);
        throw;
    }
}

StoreConnection::~StoreConnection() { sqlite3_close(_db); }

void StoreConnection::fail(const char *what)
{
    const int code = sqlite3_errcode(_db);
    const bool busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    throw cloud::CloudError(cloud::kDatabasePlugin, busy ? QStringLiteral("unavailable") : QStringLiteral("internal"),
                            QStringLiteral("Local database %1 failed: %2")
                                .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(_db))));
}

void StoreConnection::enableWriteAheadLog()
{
    // On a file that is still in rollback mode, the switch upgrades a read lock to the exclusive lock. When
    // two connections switch the same new file at once, neither may wait for the other, so SQLite answers
    // "database is locked" at once instead of calling the busy handler: try again until the busy timeout.
    const QDeadlineTimer deadline(kBusyTimeoutMs);
    for (;;) {
        Statement pragma = prepare("PRAGMA journal_mode=WAL");
        const int rc = sqlite3_step(pragma.stmt);
        if (rc == SQLITE_ROW || rc == SQLITE_DONE)
            return;
        if ((rc & 0xff) != SQLITE_BUSY || deadline.hasExpired())
            fail("journal mode");
        QThread::msleep(kJournalModeRetryPauseMs);
    }
}

StoreConnection::Statement StoreConnection::prepare(const char *sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(_db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        fail("prepare");
    return Statement(stmt, this);
}

void StoreConnection::execute(const char *sql)
{
    Statement statement = prepare(sql);
    while (statement.step()) {
    }
}

void StoreConnection::inWriteTransaction(const std::function<void()> &work)
{
    execute("BEGIN IMMEDIATE");
    try {
        work();
        execute("COMMIT");
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

std::optional<QByteArray> StoreConnection::readDocument(const QString &path)
{
    Statement select = prepare("SELECT data FROM documents WHERE path = ?");
    select.bind(1, path);
    if (!select.step())
        return std::nullopt;
    return select.bytes(0);
}

void StoreConnection::writeDocument(const QString &path, const QString &collection, const QString &id,
                                    const QByteArray &data)
{
    Statement upsert = prepare("INSERT INTO documents (path, collection, id, data) VALUES (?, ?, ?, ?)"
                               " ON CONFLICT (path) DO UPDATE SET data = excluded.data");
    upsert.bind(1, path);
    upsert.bind(2, collection);
    upsert.bind(3, id);
    upsert.bind(4, data);
    upsert.step();
}

bool StoreConnection::deleteDocument(const QString &path)
{
    Statement remove = prepare("DELETE FROM documents WHERE path = ?");
    remove.bind(1, path);
    remove.step();
    return sqlite3_changes(_db) > 0;
}

std::vector<StoredDocument> StoreConnection::readCollection(const QString &collection)
{
    Statement select = prepare("SELECT id, data FROM documents WHERE collection = ? ORDER BY id");
    select.bind(1, collection);
    std::vector<StoredDocument> documents;
    while (select.step())
        documents.push_back({select.text(0), select.bytes(1)});
    return documents;
}

std::vector<StoredDocument> StoreConnection::readCollectionWhereText(const QString &collection, const QString &field,
                                                                     const QString &text)
{
    Statement select = prepare(whereTextSql(field).constData());
    select.bind(1, collection);
    select.bind(2, text);
    std::vector<StoredDocument> documents;
    while (select.step())
        documents.push_back({select.text(0), select.bytes(1)});
    return documents;
}

QString StoreConnection::queryPlanWhereText(const QString &field)
{
    ensureFieldIndex(field);
    Statement explain = prepare(("EXPLAIN QUERY PLAN " + whereTextSql(field)).constData());
    QStringList steps;
    while (explain.step())
        steps << explain.text(3);
    return steps.join(QLatin1Char('\n'));
}

void StoreConnection::ensureFieldIndex(const QString &field)
{
    if (_indexedFields.contains(field))
        return;
    // Tried once per connection: a file that cannot take the index (read-only, full, locked past the busy
    // timeout) is still queried, by reading the collection.
    _indexedFields.insert(field);
    try {
        const QByteArray name = fieldIndexName(field);
        // Other connections may add indexes at once: the cap is checked under the write lock.
        inWriteTransaction([&] {
            qint64 count = 0;
            bool present = false;
            {
                Statement existing = prepare("SELECT count(*), sum(name = ?) FROM sqlite_master WHERE type = 'index'"
                                             " AND name LIKE 'documents\\_by\\_field\\_%' ESCAPE '\\'");
                existing.bind(1, QString::fromLatin1(name));
                existing.step();
                count = existing.integer(0);
                present = existing.integer(1) > 0;
            }
            if (present || count >= kMaxFieldIndexes)
                return;
            execute(("CREATE INDEX IF NOT EXISTS " + name + " ON documents (collection, " + fieldExpression(field) + ")")
                        .constData());
        });
    } catch (const cloud::CloudError &) {
    }
}

std::map<QString, qint64> StoreConnection::collectionVersions(const std::vector<QString> &collections)
{
    Statement select = prepare("SELECT version FROM collection_versions WHERE collection = ?");
    std::map<QString, qint64> versions;
    for (const QString &collection : collections) {
        sqlite3_reset(select.stmt);
        select.bind(1, collection);
        versions[collection] = select.step() ? select.integer(0) : 0;
    }
    return versions;
}

std::optional<AccountRecord> StoreConnection::readAccount(const QString &uid)
{
    Statement select = prepare("SELECT email, display_name, phone_number FROM accounts WHERE uid = ?");
    select.bind(1, uid);
    if (!select.step())
        return std::nullopt;
    return AccountRecord{uid, select.optionalText(0), select.optionalText(1), select.optionalText(2)};
}

void StoreConnection::writeAccount(const AccountRecord &account)
{
    Statement upsert = prepare("INSERT INTO accounts (uid, email, display_name, phone_number) VALUES (?, ?, ?, ?)"
                               " ON CONFLICT (uid) DO UPDATE SET email = excluded.email,"
                               " display_name = excluded.display_name, phone_number = excluded.phone_number");
    upsert.bind(1, account.uid);
    upsert.bind(2, account.email);
    upsert.bind(3, account.displayName);
    upsert.bind(4, account.phoneNumber);
    upsert.step();
}

qint64 StoreConnection::dataVersion()
{
    Statement pragma = prepare("PRAGMA data_version");
    if (!pragma.step())
        fail("data_version");
    return pragma.integer(0);
}

struct LocalStore::Worker {
    QString databaseFile;
    QThreadPool pool;
    std::unique_ptr<StoreConnection> connection;  // opened on the worker by the first job
    std::shared_future<void> lastDone;  // ready when the job queued last has finished

    StoreConnection &open()
    {
        if (!connection)
            connection = std::make_unique<StoreConnection>(databaseFile);
        return *connection;
    }
};

LocalStore::LocalStore(QString databaseFile) : _worker(std::make_unique<Worker>()), _reader(std::make_unique<Worker>())
{
    for (Worker *worker : {_worker.get(), _reader.get()}) {
        worker->databaseFile = databaseFile;
        worker->pool.setMaxThreadCount(1);
        worker->pool.setExpiryTimeout(-1);
    }
}

LocalStore::~LocalStore()
{
    _worker->pool.waitForDone();
    _reader->pool.waitForDone();
}

QCoro::Task<void> LocalStore::run(std::function<void(StoreConnection &)> work)
{
    return runOn(*_worker, std::move(work));
}

QCoro::Task<void> LocalStore::read(std::function<void(StoreConnection &)> work)
{
    // A read sees the writes asked for before it, even those nobody awaits; later writes need not wait for it.
    // Waited for on the reading worker, so that this store is never used after a suspension it may not outlive.
    return runOn(*_reader, [writesBefore = _worker->lastDone, work = std::move(work)](StoreConnection &connection) {
        if (writesBefore.valid())
            writesBefore.wait();
        work(connection);
    });
}

QCoro::Task<void> LocalStore::runOn(Worker &target, std::function<void(StoreConnection &)> work)
{
    auto error = std::make_shared<std::exception_ptr>();
    // Set by the job itself: waiting on its QFuture from another worker could run it there, out of turn.
    auto finished = std::make_shared<std::promise<void>>();
    target.lastDone = finished->get_future().share();
    // The destructor waits for the pool, so the worker outlives every job.
    QFuture<void> done =
        QtConcurrent::run(&target.pool, [worker = &target, work = std::move(work), error, finished] {
            try {
                work(worker->open());
            } catch (...) {
                *error = std::current_exception();
            }
            finished->set_value();
        });
    co_await done;
    if (*error)
        std::rethrow_exception(*error);
}

}  // namespace local_cloud
