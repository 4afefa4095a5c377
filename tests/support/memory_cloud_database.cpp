/*
 * Holds a cloud database in memory as a QMap from full document path to fields, so scans, and
 * query results before ordering, run in path order. Every operation first calls `check`, so a
 * test's `beforeOperation` hook can throw and fail it before any state changes. Set and add log
 * their fields as given in `writes`, then store them with server timestamps replaced by the
 * current time. Delete logs its path in `deletes`. Document ids come from a per-instance counter.
 */
#include "tests/support/memory_cloud_database.h"

#include <algorithm>
#include <stdexcept>

namespace testing_support {

namespace {
// The last path segment, so "users/u1" gives "u1"; a path without a slash is returned whole.
QString idOf(const QString &path) { return path.section(QLatin1Char('/'), -1); }

bool isDirectChild(const QString &path, const QString &collectionPath)
{
    // "users/u1" is a child of "users", but "users/u1/items/i1" is not, and the appended slash
    // keeps "usersX/u1" out.
    return path.startsWith(collectionPath + QLatin1Char('/'))
        && !path.mid(collectionPath.size() + 1).contains(QLatin1Char('/'));
}

// Values of a type other than number, string or timestamp compare equal when their types match, so
// stable_sort leaves them in path order.
bool lessForOrder(const cloud::Value &a, const cloud::Value &b)
{
    if (a.isNumber() && b.isNumber())
        return a.toNumber() < b.toNumber();
    if (a.isString() && b.isString())
        return a.toString() < b.toString();
    if (a.isTimestamp() && b.isTimestamp())
        return a.toTimestamp() < b.toTimestamp();
    return int(a.type()) < int(b.type());
}
}  // namespace

void MemoryCloudDatabase::check(const QString &operation, const QString &path)
{
    if (beforeOperation)
        beforeOperation(operation, path);
}

cloud::Map MemoryCloudDatabase::resolved(const cloud::Map &fields)
{
    cloud::Map out;
    for (const auto &[key, value] : fields)
        out.insert(key, value.isServerTimestamp() ? cloud::Value(cloud::Timestamp::now()) : value);
    return out;
}

QCoro::Task<cloud::DocumentSnapshot> MemoryCloudDatabase::getDocument(const QString &path)
{
    check(QStringLiteral("get"), path);
    // A missing path gives exists false and an empty field map.
    cloud::DocumentSnapshot snapshot{path, idOf(path), _documents.contains(path), _documents.value(path)};
    co_return snapshot;
}

QCoro::Task<void> MemoryCloudDatabase::setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode)
{
    check(QStringLiteral("set"), path);
    // The write is logged before it is applied, and it keeps the unresolved fields.
    writes.push_back({path, fields, mode});
    // Replace, or a path not yet stored, stores the whole map; any other mode overlays the given
    // keys and keeps the rest.
    if (mode == cloud::WriteMode::Replace || !_documents.contains(path)) {
        _documents.insert(path, resolved(fields));
    } else {
        cloud::Map &existing = _documents[path];
        for (const auto &[key, value] : resolved(fields))
            existing.insert(key, value);
    }
    co_return;
}

QString MemoryCloudDatabase::newDocumentId(const QString &)
{
    // The counter is zero-padded to 11 digits, so the first id is "generated00000000001". Ids
    // ignore the collection, so they are unique across the whole instance.
    return QStringLiteral("generated%1").arg(++_nextId, 11, 10, QLatin1Char('0'));
}

QCoro::Task<QString> MemoryCloudDatabase::addDocument(const QString &collectionPath, const cloud::Map &fields)
{
    check(QStringLiteral("add"), collectionPath);
    const QString id = newDocumentId(collectionPath);
    // An add is logged as a Replace write at the new document's full path.
    writes.push_back({collectionPath + QLatin1Char('/') + id, fields, cloud::WriteMode::Replace});
    _documents.insert(collectionPath + QLatin1Char('/') + id, resolved(fields));
    co_return id;
}

QCoro::Task<void> MemoryCloudDatabase::deleteDocument(const QString &path)
{
    check(QStringLiteral("delete"), path);
    // Logged even when the path is absent; the removal is then a no-op.
    deletes.append(path);
    _documents.remove(path);
    co_return;
}

QCoro::Task<cloud::QuerySnapshot> MemoryCloudDatabase::getQuery(const cloud::Query &query)
{
    check(QStringLiteral("query"), query.collectionPath);
    cloud::QuerySnapshot result;
    for (auto it = _documents.constBegin(); it != _documents.constEnd(); ++it) {
        if (!isDirectChild(it.key(), query.collectionPath))
            continue;
        // Only exact equality on a single field; a document that lacks the field never matches.
        const cloud::Value *value = it.value().find(query.whereField);
        if (value && *value == query.whereEquals)
            result.documents.push_back({it.key(), idOf(it.key()), true, it.value()});
    }
    if (query.orderByDescending) {
        const QString field = *query.orderByDescending;
        // Swapped arguments give descending order, and a missing field compares as a default
        // Value.
        std::stable_sort(result.documents.begin(), result.documents.end(), [&](const auto &a, const auto &b) {
            return lessForOrder(b.fields.value(field), a.fields.value(field));
        });
    }
    // The limit applies after sorting, so it keeps the top entries: five matches with limit 2 keep
    // the first two.
    if (query.limit && int(result.documents.size()) > *query.limit)
        result.documents.resize(std::size_t(*query.limit));
    co_return result;
}

std::unique_ptr<cloud::ListenerRegistration> MemoryCloudDatabase::listenDocument(const QString &, DocumentCallback,
                                                                                 ErrorCallback)
{
    // Any live listener request throws, so a test that reaches one fails at once.
    throw std::logic_error("MemoryCloudDatabase offers no live listeners");
}

std::unique_ptr<cloud::ListenerRegistration> MemoryCloudDatabase::listenQuery(const cloud::Query &, QueryCallback,
                                                                              ErrorCallback)
{
    throw std::logic_error("MemoryCloudDatabase offers no live listeners");
}

}  // namespace testing_support
