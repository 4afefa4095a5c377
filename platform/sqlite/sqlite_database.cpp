#include "platform/sqlite/sqlite_database.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPromise>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace sqlite {

namespace {

// Open databases by absolute path; touched from the opening thread only.
QHash<QString, std::weak_ptr<Database>> &openDatabases()
{
    static QHash<QString, std::weak_ptr<Database>> databases;
    return databases;
}

// Runs work between begin and COMMIT; a failure rolls it all back and goes on to the caller.
template <typename Work>
void inTransaction(Connection &db, const QString &begin, Work work)
{
    db.execute(begin);
    try {
        work();
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

void bringToVersion(Connection &db, const OpenOptions &options)
{
    if (db.userVersion() == options.version)
        return;
    inTransaction(db, QStringLiteral("BEGIN EXCLUSIVE"), [&] {
        // Read again under the lock: another process may have moved it meanwhile.
        const int current = db.userVersion();
        if (current == 0) {
            if (options.onCreate)
                options.onCreate(db, options.version);
        } else if (current < options.version) {
            if (options.onUpgrade)
                options.onUpgrade(db, current, options.version);
        }
        db.setUserVersion(options.version);
    });
}

// Before the version step, which runs in the mode chosen here. Gives whether the file was empty.
bool chooseJournal(Connection &db, const OpenOptions &options)
{
    if (!options.writeAheadLog)
        return false;
    // An empty file holds nothing a power cut could take: its creation need not wait for the disk.
    const Rows pages = db.query(QStringLiteral("PRAGMA page_count"));
    const bool empty = pages.first().value(QStringLiteral("page_count")).toLongLong() == 0;
    db.execute(empty ? QStringLiteral("PRAGMA synchronous = OFF") : QStringLiteral("PRAGMA synchronous = NORMAL"));
    db.query(QStringLiteral("PRAGMA journal_mode = WAL"));
    return empty;
}

// Puts the folder's entry of a new file on the disk. A descriptor of the folder, not of the file: closing a
// descriptor of the database file would drop SQLite's locks on it.
void syncFolderOf(const QString &path)
{
    const int fd = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// After the version step: every later commit keeps the log's ordering on the disk.
void settleJournal(Connection &db, const OpenOptions &options)
{
    if (options.writeAheadLog)
        db.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

}  // namespace

Database::Database(QString path) : _path(std::move(path)), _connection(std::make_shared<Connection>())
{
    _worker.setMaxThreadCount(1);
    _worker.setExpiryTimeout(-1);
}

Database::~Database()
{
    _worker.waitForDone();
}

template <typename T, typename Job>
QFuture<T> Database::run(Job job)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    _worker.start([promise, job = std::move(job), connection = _connection]() mutable {
        try {
            if constexpr (std::is_void_v<T>)
                job(*connection);
            else
                promise->addResult(job(*connection));
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

QFuture<bool> Database::openConnection(OpenOptions options)
{
    return run<bool>([path = _path, options = std::move(options)](Connection &db) {
        if (db.isOpen())
            return false;
        db.open(path);
        try {
            const bool madeNew = chooseJournal(db, options);
            bringToVersion(db, options);
            settleJournal(db, options);
            return madeNew;
        } catch (...) {
            db.close();
            throw;
        }
    });
}

QCoro::Task<std::shared_ptr<Database>> Database::open(QString path, OpenOptions options)
{
    const QString key = QFileInfo(path).absoluteFilePath();
    std::shared_ptr<Database> db = openDatabases().value(key).lock();
    if (!db) {
        db.reset(new Database(key));
        openDatabases().insert(key, db);
    }
    auto opened = db->openConnection(std::move(options));
    if (co_await opened)
        db->_newFileUnflushed = true;
    co_return db;
}

QFuture<void> Database::flushNewFile()
{
    if (!_newFileUnflushed)
        return QtFuture::makeReadyFuture();
    _newFileUnflushed = false;
    return run<void>([path = _path](Connection &db) {
        db.syncMainFile();
        syncFolderOf(path);
    });
}

QFuture<qint64> Database::execute(QString sql, QVariantList args)
{
    return run<qint64>([sql = std::move(sql), args = std::move(args)](Connection &db) { return db.execute(sql, args); });
}

QFuture<Rows> Database::query(QString sql, QVariantList args)
{
    return run<Rows>([sql = std::move(sql), args = std::move(args)](Connection &db) { return db.query(sql, args); });
}

QFuture<void> Database::executeTogether(QList<Statement> statements)
{
    return run<void>([statements = std::move(statements)](Connection &db) {
        inTransaction(db, QStringLiteral("BEGIN IMMEDIATE"), [&] {
            for (const Statement &statement : statements)
                db.execute(statement.sql, statement.args);
        });
    });
}

}  // namespace sqlite
