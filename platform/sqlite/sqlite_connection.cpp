/*
 * Wraps one raw sqlite3 handle. Every statement goes through query: it prepares a Statement, which
 * finalizes the compiled statement when it leaves scope, including on a throw. query then checks
 * the argument count, binds each argument through bindOne, and steps through all result rows,
 * converting each column with columnValue. execute is query followed by the change count. Failures
 * become sqlite::Error carrying SQLite's result code and, where there is one, the message from
 * sqlite3_errmsg.
 */
#include "platform/sqlite/sqlite_connection.h"

#include "platform/sqlite/sqlite_error.h"

#include <QByteArray>

#include <sqlite3.h>

namespace sqlite {

namespace {

// How long a statement waits for a lock held by another connection to the same file.
constexpr int kBusyTimeoutMs = 5000;

class Statement {
public:
    Statement(sqlite3 *db, const QString &sql)
    {
        const QByteArray text = sql.toUtf8();
        // The byte length is passed explicitly, so no terminating NUL is needed. Any text after
        // the first complete statement is not compiled or run.
        const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &_statement, nullptr);
        if (rc != SQLITE_OK)
            throw Error(rc, QString::fromUtf8(sqlite3_errmsg(db)));
        // Text holding only whitespace or comments compiles with SQLITE_OK but yields no
        // statement.
        if (!_statement)
            throw Error(SQLITE_MISUSE, QStringLiteral("empty statement"));
    }
    ~Statement() { sqlite3_finalize(_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    sqlite3_stmt *get() const { return _statement; }

private:
    sqlite3_stmt *_statement = nullptr;
};

int bindOne(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (!value.isValid())
        return sqlite3_bind_null(statement, index);
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Bool binds as 0 or 1. Every signed or small type fits in int64 as it is.
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        // A value above the int64 maximum, for example 2^63, would come out negative from
        // toLongLong, so it is refused.
        if (value.toULongLong() > quint64(std::numeric_limits<qint64>::max()))
            throw Error(SQLITE_RANGE, QStringLiteral("argument %1 is out of the 64-bit integer range").arg(index));
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::QString: {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the bind. That is needed because
        // this local QByteArray is destroyed at the end of the case.
        const QByteArray text = value.toString().toUtf8();
        return sqlite3_bind_text64(statement, index, text.constData(), sqlite3_uint64(text.size()), SQLITE_TRANSIENT,
                                   SQLITE_UTF8);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob64(statement, index, bytes.constData(), sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
    }
    default:
        // Other types, such as QDateTime, throw rather than being bound through some implicit
        // conversion.
        throw Error(SQLITE_MISMATCH,
                    QStringLiteral("argument %1 has an unsupported type: %2").arg(index).arg(value.typeName()));
    }
}

QVariant columnValue(sqlite3_stmt *statement, int column)
{
    // The type is read per value, because SQLite columns may hold a different type in each row.
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        // The length comes from sqlite3_column_bytes, called after sqlite3_column_text, so text
        // with embedded NULs is kept whole.
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(statement, column)));
    }
    case SQLITE_BLOB: {
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(statement, column));
        return QVariant(QByteArray(bytes, sqlite3_column_bytes(statement, column)));
    }
    default:
        // SQLITE_NULL becomes an invalid QVariant, the same form that bindOne binds as NULL.
        return QVariant();
    }
}

}  // namespace

Connection::~Connection() { close(); }

void Connection::open(const QString &path)
{
    // Opening again first releases any handle already held.
    close();
    const QByteArray file = path.toUtf8();
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open normally still returns a handle, which must be closed. A null handle means
        // SQLite could not even allocate one.
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw Error(rc, message + QStringLiteral(": ") + path);
    }
    // With extended codes on, Error carries detailed codes such as SQLITE_BUSY_SNAPSHOT instead of
    // only the primary code.
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // _db is set only after success, so isOpen stays false after a failed open.
    _db = db;
}

void Connection::close()
{
    if (_db) {
        sqlite3_close_v2(_db);
        _db = nullptr;
    }
}

void Connection::fail(int code) const { throw Error(code, QString::fromUtf8(sqlite3_errmsg(_db))); }

qint64 Connection::execute(const QString &sql, const QVariantList &args)
{
    query(sql, args);
    // sqlite3_changes64 counts the rows of the most recent INSERT, UPDATE or DELETE. After any
    // other statement it still reports the earlier count.
    return sqlite3_changes64(_db);
}

Rows Connection::query(const QString &sql, const QVariantList &args)
{
    if (!_db)
        throw Error(SQLITE_MISUSE, QStringLiteral("the database is not open"));
    Statement statement(_db, sql);
    sqlite3_stmt *stmt = statement.get();
    const int parameters = sqlite3_bind_parameter_count(stmt);
    // Checked before binding. For example, SQL with two "?" placeholders and one argument throws
    // SQLITE_RANGE.
    if (parameters != args.size())
        throw Error(SQLITE_RANGE, QStringLiteral("the statement takes %1 arguments, %2 given").arg(parameters).arg(args.size()));
    for (int i = 0; i < args.size(); ++i) {
        const int rc = bindOne(stmt, i + 1, args[i]);
        // fail throws, so binding stops at the first argument SQLite rejects.
        if (rc != SQLITE_OK)
            fail(rc);
    }
    Rows rows;
    const int columns = sqlite3_column_count(stmt);
    while (true) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            break;
        // Any result other than ROW or DONE throws, including SQLITE_BUSY once the busy timeout
        // has run out.
        if (rc != SQLITE_ROW)
            fail(rc);
        Row row;
        for (int c = 0; c < columns; ++c)
            row.append(QString::fromUtf8(sqlite3_column_name(stmt, c)), columnValue(stmt, c));
        rows.append(std::move(row));
    }
    return rows;
}

int Connection::userVersion()
{
    const Rows rows = query(QStringLiteral("PRAGMA user_version"));
    return rows.isEmpty() ? 0 : rows.first().columns().front().second.toInt();
}

void Connection::syncMainFile()
{
    if (!_db)
        throw Error(SQLITE_MISUSE, QStringLiteral("the database is not open"));
    sqlite3_file *file = nullptr;
    // SQLITE_FCNTL_FILE_POINTER hands back SQLite's own sqlite3_file for the main database, so no
    // new descriptor is opened.
    const int rc = sqlite3_file_control(_db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    if (rc != SQLITE_OK)
        fail(rc);
    if (!file || !file->pMethods)
        throw Error(SQLITE_MISUSE, QStringLiteral("the database has no open file"));
    // This is the VFS sync method that SQLite itself uses for its commits, called with the
    // ordinary (not full) sync flag.
    const int synced = file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
    if (synced != SQLITE_OK)
        throw Error(synced, QStringLiteral("cannot flush the database file"));
}

void Connection::setUserVersion(int version)
{
    // A pragma takes no bound arguments; the number is ours, not input.
    execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

}  // namespace sqlite
