#pragma once

#include "platform/cloud/cloud_error.h"
#include "platform/cloud/value.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

namespace cloud {

// One document as read: whether it exists and, when it does, its fields.
struct DocumentSnapshot {
    QString path;
    QString id;
    bool exists = false;
    Map fields;
};

// A query of one collection: one equality filter, optionally ordered by one field descending, optionally
// limited.
struct Query {
    QString collectionPath;
    QString whereField;
    Value whereEquals;
    std::optional<QString> orderByDescending;
    std::optional<int> limit;
};

struct QuerySnapshot {
    std::vector<DocumentSnapshot> documents;  // all exist, in the query's order
};

struct DatabaseSettings {
    static constexpr qint64 kDefaultCacheBytes = 100 * 1024 * 1024;
    static constexpr qint64 kUnlimitedCache = -1;

    bool persistenceEnabled = false;
    qint64 cacheSizeBytes = kDefaultCacheBytes;  // or kUnlimitedCache
};

enum class WriteMode { Replace, Merge };

// Keeps a live listener running; destroying it removes the listener.
class ListenerRegistration {
public:
    virtual ~ListenerRegistration() = default;
};

// The cloud database client. Failures are thrown (awaited calls) or reported once to a listener's error
// callback (live listeners, which then deliver nothing more), as CloudError.
class CloudDatabase {
public:
    using DocumentCallback = std::function<void(const DocumentSnapshot &)>;
    using QueryCallback = std::function<void(const QuerySnapshot &)>;
    using ErrorCallback = std::function<void(const CloudError &)>;

    virtual ~CloudDatabase() = default;

    virtual DatabaseSettings settings() const = 0;
    virtual void setSettings(const DatabaseSettings &settings) = 0;

    virtual QCoro::Task<DocumentSnapshot> getDocument(const QString &path) = 0;
    virtual QCoro::Task<void> setDocument(const QString &path, const Map &fields, WriteMode mode = WriteMode::Replace) = 0;
    // A new document id for collectionPath (20 characters), without writing anything.
    virtual QString newDocumentId(const QString &collectionPath) = 0;
    // Adds a document under a generated id; ends with that id.
    virtual QCoro::Task<QString> addDocument(const QString &collectionPath, const Map &fields) = 0;
    virtual QCoro::Task<void> deleteDocument(const QString &path) = 0;

    virtual QCoro::Task<QuerySnapshot> getQuery(const Query &query) = 0;

    // The callbacks run on the thread that created the listener, never inside this call.
    virtual std::unique_ptr<ListenerRegistration> listenDocument(const QString &path, DocumentCallback onSnapshot,
                                                                 ErrorCallback onError) = 0;
    virtual std::unique_ptr<ListenerRegistration> listenQuery(const Query &query, QueryCallback onSnapshot,
                                                              ErrorCallback onError) = 0;
};

}  // namespace cloud
