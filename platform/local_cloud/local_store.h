#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

struct sqlite3;

namespace local_cloud {

// The longest field name that may be written into SQL text.
inline constexpr qsizetype kMaxPlainFieldNameLength = 64;

// Whether name is a plain field name (a letter or underscore, then letters, digits and underscores, at most
// kMaxPlainFieldNameLength characters): only such a name may be written into SQL text.
bool isPlainFieldName(const QString &name);

struct StoredDocument {
    QString id;
    QByteArray data;  // encodeFields()
};

struct AccountRecord {
    QString uid;
    std::optional<QString> email;
    std::optional<QString> displayName;
    std::optional<QString> phoneNumber;
};

// One SQLite connection to the local cloud's database file. Not thread-safe: LocalStore uses it on its
// worker only. Failures throw CloudError.
class StoreConnection {
public:
    explicit StoreConnection(const QString &databaseFile);
    ~StoreConnection();
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    std::optional<QByteArray> readDocument(const QString &path);
    void writeDocument(const QString &path, const QString &collection, const QString &id, const QByteArray &data);
    bool deleteDocument(const QString &path);
    // The documents of one collection, by id.
    std::vector<StoredDocument> readCollection(const QString &collection);
    // The documents of one collection, by id, whose top-level field (a plain name: letters, digits and
    // underscores) holds the text, as SQLite reads it from the stored JSON: the candidates of an equality query,
    // without reading and decoding the rest of the collection.
    std::vector<StoredDocument> readCollectionWhereText(const QString &collection, const QString &field,
                                                        const QString &text);

    // An index of the documents by collection and the field's value, made the first time a file is queried
    // on that field, so that an equality query reads only its matches. Takes the write lock: for the writing
    // connection only (readCollectionWhereText never makes it). Never fails: without the index the query reads
    // the collection.
    void ensureFieldIndex(const QString &field);
    // How SQLite runs readCollectionWhereText on field (EXPLAIN QUERY PLAN's steps, one a line): for tests.
    QString queryPlanWhereText(const QString &field);
    // The change counter of each collection (0 for one never written): raised by every write or delete of
    // one of its documents, by any connection.
    std::map<QString, qint64> collectionVersions(const std::vector<QString> &collections);

    std::optional<AccountRecord> readAccount(const QString &uid);
    void writeAccount(const AccountRecord &account);

    // Changes whenever another connection commits a change to the file.
    qint64 dataVersion();

    // Runs work inside a write transaction (taken at once, so a read-modify-write is not interleaved with
    // other writers); rolls back when work throws.
    void inWriteTransaction(const std::function<void()> &work);

private:
    struct Statement;
    Statement prepare(const char *sql);
    void enableWriteAheadLog();
    void execute(const char *sql);
    [[noreturn]] void fail(const char *what);

    ::sqlite3 *_db = nullptr;
    std::set<QString> _indexedFields;
};

// Runs StoreConnection work on worker threads of its own, one job after the other on each, so that the event
// loop never waits for the disk or for another process's lock. Reads that need no write lock may go to a
// second worker with a connection of its own, so that a long read never holds up a write; it sees every
// write that completed before the read began.
class LocalStore {
public:
    explicit LocalStore(QString databaseFile);
    ~LocalStore();  // waits for the job under way

    // Runs work on the worker and resumes the caller on its own thread when it is done; work's exception is
    // rethrown to the caller. work may fill variables of the awaiting coroutine.
    QCoro::Task<void> run(std::function<void(StoreConnection &)> work);
    // The same on the reading worker: work must not write documents.
    QCoro::Task<void> read(std::function<void(StoreConnection &)> work);

private:
    struct Worker;
    QCoro::Task<void> runOn(Worker &worker, std::function<void(StoreConnection &)> work);

    std::unique_ptr<Worker> _worker;
    std::unique_ptr<Worker> _reader;
};

}  // namespace local_cloud
