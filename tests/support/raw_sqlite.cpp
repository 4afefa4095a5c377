/*
 * Reaches an SQLite file through the sqlite3 C API and turns every failure into
 * std::runtime_error. `rows` prepares one statement, steps through its rows and converts each cell
 * by its stored type. `userVersion` and `columns` are built on `rows`.
 */
#include "tests/support/raw_sqlite.h"

#include <stdexcept>

#include <sqlite3.h>

namespace testing_support {

RawSqlite::RawSqlite(const QString &path)
{
    // On failure the constructor throws, so the destructor never runs for that object.
    if (sqlite3_open(path.toUtf8().constData(), &_db) != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.toStdString());
}

RawSqlite::~RawSqlite() { sqlite3_close(_db); }

void RawSqlite::exec(const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(_db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied before sqlite3_free releases it.
        const std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

QList<QVariantList> RawSqlite::rows(const QString &sql)
{
    sqlite3_stmt *statement = nullptr;
    // Length -1 reads to the terminating NUL; only the first statement in the text is prepared.
    if (sqlite3_prepare_v2(_db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(_db));
    QList<QVariantList> result;
    // Stepping ends at the first result other than SQLITE_ROW.
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QVariantList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // Each cell is converted by its stored type, not by the column's declared type; the
            // default branch reads both TEXT and BLOB as UTF-8 text.
            switch (sqlite3_column_type(statement, c)) {
            case SQLITE_NULL:
                row << QVariant();
                break;
            case SQLITE_INTEGER:
                row << QVariant(qint64(sqlite3_column_int64(statement, c)));
                break;
            case SQLITE_FLOAT:
                row << QVariant(sqlite3_column_double(statement, c));
                break;
            default:
                row << QVariant(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, c))));
            }
        }
        result << row;
    }
    sqlite3_finalize(statement);
    return result;
}

int RawSqlite::userVersion() { return rows("PRAGMA user_version").first().first().toInt(); }

QList<QStringList> RawSqlite::columns(const QString &table)
{
    QList<QStringList> result;
    // Columns 1 to 5 of table_info are kept; a NULL default shows as "-" so it differs from an
    // empty-string default.
    for (const QVariantList &row : rows("PRAGMA table_info(" + table + ")")) {
        // cid, name, type, notnull, dflt_value, pk
        result << QStringList{row[1].toString(), row[2].toString(), row[3].toString(),
                              row[4].isValid() ? row[4].toString() : QStringLiteral("-"), row[5].toString()};
    }
    return result;
}

}  // namespace testing_support
