#include "platform/sqlite/sqlite_database.h"

#include <QFileInfo>
#include <QHash>
#include <QPromise>

#include <sqlite3.h>

namespace sqlite {

namespace {

// Open databases by absolute path; touched from the opening thread only.
QHash<QString, std::weak_ptr<Database>> &openDatabases()
{
    static QHash<QString, std::weak_ptr<Database>> databases;
    return databases;
}

void bringToVersion(Connection &db, const OpenOptions &options)
{
    if (db.userVersion() == options.version)
        return;
    db.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    try {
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
        db.execute(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.execute(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

}  // namespace

Database::Database(QString path) : m_path(std::move(path)), m_connection(std::make_shared<Connection>())
{
    m_worker.setMaxThreadCount(1);
    m_worker.setExpiryTimeout(-1);
}

Database::~Database()
{
    m_worker.waitForDone();
}

template <typename T, typename Job>
QFuture<T> Database::run(Job job)
{
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    m_worker.start([promise, job = std::move(job), connection = m_connection]() mutable {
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

QFuture<void> Database::openConnection(OpenOptions options)
{
    return run<void>([path = m_path, options = std::move(options)](Connection &db) {
        if (db.isOpen())
            return;
        db.open(path);
        try {
            bringToVersion(db, options);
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
    co_await opened;
    co_return db;
}

QFuture<qint64> Database::execute(QString sql, QVariantList args)
{
    return run<qint64>([sql = std::move(sql), args = std::move(args)](Connection &db) { return db.execute(sql, args); });
}

QFuture<Rows> Database::query(QString sql, QVariantList args)
{
    return run<Rows>([sql = std::move(sql), args = std::move(args)](Connection &db) { return db.query(sql, args); });
}

}  // namespace sqlite
