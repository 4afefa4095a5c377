#pragma once

#include <QList>
#include <QString>
#include <QVariant>

struct sqlite3;

namespace testing_support {

// Direct access to an SQLite file through the C library, to set up and examine files independently of
// the code under test. Values come back as QVariant (invalid for NULL). Failures throw.
class RawSqlite {
public:
    explicit RawSqlite(const QString &path);
    ~RawSqlite();
    RawSqlite(const RawSqlite &) = delete;
    RawSqlite &operator=(const RawSqlite &) = delete;

    void exec(const QString &sql);
    QList<QVariantList> rows(const QString &sql);
    int userVersion();
    // name, declared type, not-null, default, primary key: one entry per column, in table order.
    QList<QStringList> columns(const QString &table);

private:
    sqlite3 *_db = nullptr;
};

}  // namespace testing_support
