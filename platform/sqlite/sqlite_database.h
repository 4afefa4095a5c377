#pragma once

#include "platform/sqlite/sqlite_connection.h"
#include "platform/sqlite/sqlite_error.h"
#include "platform/sqlite/sqlite_row.h"

#include <QFuture>
#include <QString>
#include <QThreadPool>
#include <QVariantList>
#include <functional>
#include <memory>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace sqlite {

struct OpenOptions {
    // The schema version the caller works with, kept in SQLite's user_version.
    int version = 1;
    // Builds the schema of a database without a version (a new file).
    std::function<void(Connection &db, int version)> onCreate;
    // Brings a database of a lower version up to date.
    std::function<void(Connection &db, int oldVersion, int newVersion)> onUpgrade;
    // Keeps a write-ahead log whose commits reach the disk at its checkpoints (journal_mode WAL, synchronous
    // NORMAL). A new, empty file gets its schema without waiting for the disk: until something is stored in
    // it, a file that a power cut takes is made again at the next opening. Database::flushNewFile puts it on
    // the disk when waiting costs nobody.
    bool writeAheadLog = false;
};

// An SQLite database file with a worker thread of its own: statements run there, one after the other in
// the order they were issued; each call gives a QFuture to co_await (name it first:
// `auto f = db->query(...); auto rows = co_await f;`). Failures arrive as sqlite::Error through the
// future. Open and call from one thread (the event loop's); the last owner must not be a worker job.
class Database {
public:
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens the file at path, created when missing, as one shared instance per path. When its version
    // differs from options.version, the create step (no version yet) or the upgrade step (a lower one)
    // runs together with writing the new version in one exclusive transaction; a higher version gets no
    // step and is set to options.version. A failed step leaves the file as it was. The journal settings of
    // options apply to the connection before the version step.
    static QCoro::Task<std::shared_ptr<Database>> open(QString path, OpenOptions options);

    const QString &path() const { return _path; }

    // Puts a file that an opening made new without waiting for the disk (OpenOptions::writeAheadLog) on the
    // disk, once, through the connection's own descriptor: until then a power cut can leave it empty, and
    // SQLite drops the log of an empty file. Waits behind the statements issued before it, and the ones after
    // wait for it. Nothing to do for a file that existed.
    QFuture<void> flushNewFile();

    // Runs one statement; gives the number of rows it changed.
    QFuture<qint64> execute(QString sql, QVariantList args = {});
    // Runs one statement; gives its rows in order.
    QFuture<Rows> query(QString sql, QVariantList args = {});

    struct Statement {
        QString sql;
        QVariantList args;
    };
    // Runs the statements in order as one transaction, one commit for all: each takes effect or none does.
    QFuture<void> executeTogether(QList<Statement> statements);

private:
    explicit Database(QString path);

    template <typename T, typename Job>
    QFuture<T> run(Job job);

    // Gives whether the file was made new without waiting for the disk.
    QFuture<bool> openConnection(OpenOptions options);

    QString _path;
    bool _newFileUnflushed = false;  // touched from the opening thread only
    std::shared_ptr<Connection> _connection;
    QThreadPool _worker;
};

}  // namespace sqlite
