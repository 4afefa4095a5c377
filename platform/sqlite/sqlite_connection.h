#pragma once

#include "platform/sqlite/sqlite_row.h"

#include <QString>
#include <QVariantList>

struct sqlite3;

namespace sqlite {

// One open SQLite connection, used synchronously on the database's worker thread: by the database's
// jobs and by the create and upgrade steps of opening. Arguments are bound to "?" placeholders in order:
// an invalid QVariant binds NULL, bool and integers bind INTEGER, double REAL, QString TEXT,
// QByteArray BLOB. Every failure throws sqlite::Error.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    void open(const QString &path);
    bool isOpen() const { return _db != nullptr; }
    void close();

    // Runs one statement; gives the number of rows it changed.
    qint64 execute(const QString &sql, const QVariantList &args = {});
    // Runs one statement and gives its rows.
    Rows query(const QString &sql, const QVariantList &args = {});

    int userVersion();
    void setUserVersion(int version);

    // Flushes the main database file to the disk through SQLite's own descriptor of it. On Linux, closing any
    // other descriptor of the file would drop every POSIX lock this process holds on it, SQLite's included.
    void syncMainFile();

private:
    [[noreturn]] void fail(int code) const;

    sqlite3 *_db = nullptr;
};

}  // namespace sqlite
