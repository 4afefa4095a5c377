/*
 * The local cloud database. One-shot calls check rules, but only when an account client was given,
 * then use a LocalStore. Live listeners sit in _listeners and are re-evaluated in batched refresh
 * passes. A listener becomes dirty when added, when the account changes, when noteWrite judges a
 * write of this client relevant, or when polling finds another connection changed its collection.
 * requestRefresh queues refreshListeners on the event loop, which runs passes until none is
 * wanted. Each pass checks rules, evaluates the dirty listeners in one read, and calls back only
 * when the result changed.
 */
#include "platform/local_cloud/local_cloud_database.h"

#include "platform/debug_log.h"
#include "platform/local_cloud/document_writes.h"
#include "platform/local_cloud/query_evaluation.h"
#include "platform/local_cloud/secure_random.h"
#include "platform/local_cloud/value_codec.h"

#include <QPointer>

#include <algorithm>

namespace local_cloud {

struct LocalCloudDatabase::Listener {
    bool isQuery = false;
    QString documentPath;  // as given; when valid, normalised
    QString collection;     // the query's collection or the document's parent; empty when invalid
    cloud::Query query;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
    std::optional<cloud::CloudError> invalid;  // reported by the first pass
    // Makes the first result be delivered even when its key is empty.
    bool delivered = false;
    // Set by failListener; a failed listener gets no further passes or callbacks, so onError fires
    // at most once.
    bool failed = false;
    bool dirty = true;     // to be evaluated by the next pass
    bool inFlight = false; // evaluated by the pass under way
    // The last delivered result as (id, stored bytes) pairs. A pass calls back only when its new
    // key differs, and noteWrite uses the ids to see whether a write touches a query's result.
    ResultKey lastKey;
};

// What a pass needs to evaluate one listener, copied out so that the store read does not touch
// _listeners, which callbacks may change.
struct LocalCloudDatabase::ListenerJob {
    quint64 id = 0;
    bool isQuery = false;
    QString documentPath;
    cloud::Query query;
};

// One evaluation's outcome. error keeps any exception, so one failing listener does not stop the
// rest of its batch.
struct LocalCloudDatabase::ListenerResult {
    quint64 id = 0;
    ResultKey key;
    cloud::DocumentSnapshot document;
    cloud::QuerySnapshot query;
    std::exception_ptr error;
};

// Removes its listener when destroyed. The QPointer becomes null if the database goes first, and
// then destruction does nothing.
class LocalCloudDatabase::Registration final : public cloud::ListenerRegistration {
public:
    Registration(LocalCloudDatabase *database, quint64 id) : _database(database), _id(id) {}
    ~Registration() override
    {
        if (_database)
            _database->removeListener(_id);
    }

private:
    QPointer<LocalCloudDatabase> _database;
    quint64 _id;
};

namespace {

cloud::DocumentSnapshot snapshotOf(const ResourcePath &path, const std::optional<QByteArray> &data)
{
    // exists is whether the document is stored; a missing document keeps empty fields.
    cloud::DocumentSnapshot snapshot{path.text(), path.lastSegment(), data.has_value(), {}};
    if (data)
        snapshot.fields = decodeFields(*data);
    return snapshot;
}

// For a call still under way when its client is destroyed.
cloud::CloudError closedError()
{
    return cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("cancelled"),
                             QStringLiteral("The local cloud database was closed"));
}

// Turns any stored exception into a CloudError: a CloudError is kept as it is, and anything else
// becomes "internal".
cloud::CloudError asCloudError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const cloud::CloudError &e) {
        return e;
    } catch (const std::exception &e) {
        return cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("internal"), QString::fromUtf8(e.what()));
    } catch (...) {
        return cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("internal"), QStringLiteral("unknown error"));
    }
}

// Whether SQLite can pick out the query's candidates: it filters on a text under a plain name (the common case).
bool filtersInStore(const cloud::Query &query)
{
    return query.whereEquals.isString() && isPlainFieldName(query.whereField);
}

// The stored documents that may answer the query: only those whose filtered field holds the text when SQLite
// can pick them out, else the whole collection.
std::vector<StoredDocument> candidatesOf(StoreConnection &connection, const cloud::Query &query,
                                         const ResourcePath &collection)
{
    if (filtersInStore(query))
        return connection.readCollectionWhereText(collection.text(), query.whereField, query.whereEquals.toString());
    return connection.readCollection(collection.text());
}

}  // namespace

LocalCloudDatabase::LocalCloudDatabase(const CloudFolder &folder, const cloud::AccountClient &accounts, QObject *parent)
    : LocalCloudDatabase(folder)
{
    setParent(parent);
    // Only this constructor sets _accounts; checkAllowed and the refresh passes apply rules only
    // when it is set.
    _accounts = &accounts;
    // A new account may see more or less: listeners check the rules again.
    connect(&accounts, &cloud::AccountClient::authStateChanged, this, [this] {
        markAllListeners();
        requestRefresh(false);
    });
}

LocalCloudDatabase::LocalCloudDatabase(const CloudFolder &folder)
{
    folder.ensureExists();
    _store = std::make_unique<LocalStore>(folder.databaseFile());
    // The timer runs only while listeners exist: addListener starts it and removeListener stops it
    // with the last one. Each tick asks for a pass that checks other connections.
    _pollTimer.setInterval(kChangePollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { requestRefresh(true); });
}

LocalCloudDatabase::~LocalCloudDatabase() = default;

std::optional<QString> LocalCloudDatabase::signedInUid() const
{
    // Reached only with _accounts set: both callers check it first.
    if (const auto account = _accounts->currentAccount())
        return account->uid;
    return std::nullopt;
}

void LocalCloudDatabase::checkAllowed(Access access, const ResourcePath &path, const cloud::Query *query) const
{
    if (_accounts && !isAllowed(access, path, signedInUid(), query))
        throw permissionDenied();
}

QCoro::Task<cloud::DocumentSnapshot> LocalCloudDatabase::getDocument(const QString &path)
{
    const ResourcePath document = ResourcePath::document(path);
    // Rules are checked before the store is touched, so a denied read throws at once.
    checkAllowed(Access::Read, document);
    std::optional<QByteArray> data;
    co_await _store->read([&](StoreConnection &c) { data = c.readDocument(document.text()); });
    co_return snapshotOf(document, data);
}

QCoro::Task<void> LocalCloudDatabase::setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode)
{
    const ResourcePath document = ResourcePath::document(path);
    checkAllowed(Access::Write, document);
    // Lets the code after the await tell whether this client was destroyed in the meantime.
    QPointer<LocalCloudDatabase> self(this);
    // Resolved once, before the store call, so every server timestamp in one write gets the same
    // time.
    const cloud::Map resolved = resolveServerTimestamps(fields, cloud::Timestamp::now());
    QByteArray data;
    WriteStamp stamp;
    if (mode == cloud::WriteMode::Replace) {
        data = encodeFields(resolved);
        co_await _store->run([&](StoreConnection &c) {
            c.writeDocument(document.text(), document.parentText(), document.lastSegment(), data);
            stamp = stampOf(c, document);
        });
    } else {
        co_await _store->run([&](StoreConnection &c) {
            // The read and the rewrite share one write transaction, so no other commit can fall
            // between them.
            c.inWriteTransaction([&] {
                const std::optional<QByteArray> stored = c.readDocument(document.text());
                const cloud::Map merged = mergeFields(stored ? decodeFields(*stored) : cloud::Map{}, resolved);
                // data keeps the merged bytes, which noteWrite matches against the listeners'
                // filters.
                data = encodeFields(merged);
                c.writeDocument(document.text(), document.parentText(), document.lastSegment(), data);
            });
            // Taken after the transaction commits, on the same connection.
            stamp = stampOf(c, document);
        });
    }
    if (self)  // the write is made even when this client is gone
        noteWrite(document, data, stamp);
}

QString LocalCloudDatabase::newDocumentId(const QString &collectionPath)
{
    // Only validates the path, throwing for a document path; the generated id does not depend on
    // the collection.
    ResourcePath::collection(collectionPath);
    return local_cloud::newDocumentId();
}

QCoro::Task<QString> LocalCloudDatabase::addDocument(const QString &collectionPath, const cloud::Map &fields)
{
    const ResourcePath collection = ResourcePath::collection(collectionPath);
    checkAllowed(Access::Add, collection);
    QPointer<LocalCloudDatabase> self(this);
    // A collection's child is a document path. The generated id is parsed like any other segment.
    const ResourcePath document = collection.child(local_cloud::newDocumentId());
    const QByteArray data = encodeFields(resolveServerTimestamps(fields, cloud::Timestamp::now()));
    WriteStamp stamp;
    co_await _store->run([&](StoreConnection &c) {
        c.writeDocument(document.text(), collection.text(), document.lastSegment(), data);
        stamp = stampOf(c, document);
    });
    if (self)  // the write is made even when this client is gone
        noteWrite(document, data, stamp);
    co_return document.lastSegment();
}

QCoro::Task<void> LocalCloudDatabase::deleteDocument(const QString &path)
{
    const ResourcePath document = ResourcePath::document(path);
    checkAllowed(Access::Write, document);
    QPointer<LocalCloudDatabase> self(this);
    WriteStamp stamp;
    co_await _store->run([&](StoreConnection &c) {
        // noteWrite gets no data for a delete, so only listeners whose last result held this id,
        // or that are being evaluated, become dirty.
        c.deleteDocument(document.text());
        stamp = stampOf(c, document);
    });
    if (self)  // the write is made even when this client is gone
        noteWrite(document, std::nullopt, stamp);
}

QCoro::Task<cloud::QuerySnapshot> LocalCloudDatabase::getQuery(const cloud::Query &queryArgument)
{
    // Arguments are copied before the first suspension: a caller need not keep them alive.
    const cloud::Query query = queryArgument;
    const ResourcePath collection = ResourcePath::collection(query.collectionPath);
    checkQuery(query);
    checkAllowed(Access::Query, collection, &query);
    // Named first: g++ 12 mishandles temporaries in co_await expressions.
    std::vector<cloud::Query> indexed{query};
    QPointer<LocalCloudDatabase> self(this);
    // Builds a SQLite index on the filtered field first, when the query filters in the store and
    // that field has no index yet.
    co_await ensureFieldIndexes(std::move(indexed));
    // The next step uses _store, which is destroyed with the client, so the call ends with
    // "cancelled".
    if (!self)
        throw closedError();
    std::vector<EvaluatedDocument> matches;
    // Candidates come from SQLite when the filter is a text under a plain name; evaluateQuery then
    // applies the whole query to them.
    co_await _store->read([&](StoreConnection &c) { matches = evaluateQuery(query, candidatesOf(c, query, collection)); });
    cloud::QuerySnapshot snapshot;
    for (EvaluatedDocument &match : matches)
        snapshot.documents.push_back(
            {collection.text() + QLatin1Char('/') + match.id, match.id, true, std::move(match.fields)});
    co_return snapshot;
}

QCoro::Task<std::vector<cloud::DocumentSnapshot>> LocalCloudDatabase::listCollection(ResourcePath collection)
{
    // No rule check is made here.
    std::vector<StoredDocument> stored;
    co_await _store->read([&](StoreConnection &c) { stored = c.readCollection(collection.text()); });
    std::vector<cloud::DocumentSnapshot> documents;
    for (const StoredDocument &document : stored)
        documents.push_back(snapshotOf(collection.child(document.id), document.data));
    co_return documents;
}

std::unique_ptr<cloud::ListenerRegistration> LocalCloudDatabase::listenDocument(const QString &path,
                                                                                DocumentCallback onSnapshot,
                                                                                ErrorCallback onError)
{
    Listener listener;
    listener.documentPath = path;
    listener.onDocument = std::move(onSnapshot);
    listener.onError = std::move(onError);
    // An invalid path does not throw to the caller: the error is kept and reported through onError
    // by the first pass, and documentPath keeps the text as given.
    try {
        const ResourcePath document = ResourcePath::document(path);
        listener.documentPath = document.text();
        listener.collection = document.parentText();
    } catch (const cloud::CloudError &e) {
        listener.invalid = e;
    }
    return std::make_unique<Registration>(this, addListener(std::move(listener)));
}

std::unique_ptr<cloud::ListenerRegistration> LocalCloudDatabase::listenQuery(const cloud::Query &query,
                                                                             QueryCallback onSnapshot,
                                                                             ErrorCallback onError)
{
    Listener listener;
    listener.isQuery = true;
    listener.query = query;
    listener.onQuery = std::move(onSnapshot);
    listener.onError = std::move(onError);
    try {
        listener.collection = ResourcePath::collection(query.collectionPath).text();
        checkQuery(query);
    } catch (const cloud::CloudError &e) {
        // With the collection cleared, noteWrite and the version polling never match this
        // listener.
        listener.collection.clear();
        listener.invalid = e;
    }
    return std::make_unique<Registration>(this, addListener(std::move(listener)));
}

quint64 LocalCloudDatabase::addListener(Listener listener)
{
    const quint64 id = _nextListenerId++;
    _listeners.emplace(id, std::move(listener));
    if (!_pollTimer.isActive())
        _pollTimer.start();
    // Its collection's counter is read before its first evaluation, so that no later change is missed.
    requestRefresh(true);
    return id;
}

void LocalCloudDatabase::removeListener(quint64 id)
{
    // Erasing an unknown id does nothing.
    _listeners.erase(id);
    if (_listeners.empty())
        _pollTimer.stop();
}

void LocalCloudDatabase::failListener(quint64 id, const cloud::CloudError &error)
{
    const auto it = _listeners.find(id);
    // A listener already failed, or already removed, gets no second onError.
    if (it == _listeners.end() || it->second.failed)
        return;
    it->second.failed = true;
    // The callback may remove the listener: call a copy.
    const ErrorCallback onError = it->second.onError;
    if (onError)
        onError(error);
}

QCoro::Task<void> LocalCloudDatabase::ensureFieldIndexes(std::vector<cloud::Query> queries)
{
    // Gathers each not-yet-indexed field once, even when several queries filter on it.
    std::vector<QString> fields;
    for (const cloud::Query &query : queries)
        if (filtersInStore(query) && !_indexedFields.contains(query.whereField)
            && std::find(fields.begin(), fields.end(), query.whereField) == fields.end())
            fields.push_back(query.whereField);
    if (fields.empty())
        co_return;
    QPointer<LocalCloudDatabase> self(this);
    // On the writing connection, whose data_version a change of the schema made there does not move.
    co_await _store->run([&](StoreConnection &c) {
        for (const QString &field : fields)
            c.ensureFieldIndex(field);
    });
    if (self)
        _indexedFields.insert(fields.begin(), fields.end());
}

void LocalCloudDatabase::markAllListeners()
{
    for (auto &[id, listener] : _listeners)
        listener.dirty = true;
}

LocalCloudDatabase::WriteStamp LocalCloudDatabase::stampOf(StoreConnection &connection, const ResourcePath &document)
{
    // The write has been made: a failure here must not fail it, and leaves the next look to find the change.
    try {
        const QString collection = document.parentText();
        // Counter first: any other commit it includes was made before data_version is read, so that version
        // differs from the one last seen and noteWrite does not take the counter as this client's alone.
        const qint64 collectionVersion = connection.collectionVersions({collection}).at(collection);
        return {connection.dataVersion(), collectionVersion};
    } catch (const cloud::CloudError &) {
        // An empty stamp is returned on a store error; the write itself is not reported as failed.
        return {};
    }
}

void LocalCloudDatabase::noteWrite(const ResourcePath &document, const std::optional<QByteArray> &data,
                                   const WriteStamp &stamp)
{
    const QString path = document.text();
    const QString collection = document.parentText();
    // When no other connection has committed since the last look, the collection's counter moved for this
    // client's writes alone, which are handled here: the next look must not count them as another's.
    const auto known = _knownCollectionVersions.find(collection);
    // Example: _knownDataVersion is 7 and the stamp also read 7, so no other connection committed.
    // Recording the stamp's counter, say 12, keeps the next poll from marking this collection's
    // listeners for this write.
    if (stamp.dataVersion == _knownDataVersion && known != _knownCollectionVersions.end())
        known->second = std::max(known->second, stamp.collectionVersion);
    const QString id = document.lastSegment();
    std::optional<cloud::Map> fields;
    bool unreadable = false;
    bool any = false;
    for (auto &[listenerId, listener] : _listeners) {
        // Dirty listeners are evaluated anyway, and failed ones or those on other collections
        // cannot be affected.
        if (listener.failed || listener.dirty || listener.collection != collection)
            continue;
        if (!listener.isQuery) {
            // A document listener needs a pass only when the written path is its own.
            listener.dirty = listener.documentPath == path;
        } else if (listener.inFlight) {
            listener.dirty = true;  // its pass may have read the document before this write
        } else if (std::any_of(listener.lastKey.begin(), listener.lastKey.end(),
                               [&](const auto &entry) { return entry.first == id; })) {
            // The written id is in the last result, so a change or delete may alter it.
            listener.dirty = true;
        } else if (data) {
            // The data is decoded at most once per write and shared by every listener; data that
            // cannot be decoded marks them all dirty, so that the pass decides.
            if (!fields && !unreadable) {
                try {
                    fields = decodeFields(*data);
                } catch (const cloud::CloudError &) {
                    unreadable = true;
                }
            }
            const cloud::Value *filtered = fields ? fields->find(listener.query.whereField) : nullptr;
            // A new match needs the filtered field to equal the query's value. A deleted document
            // that was not in the result leaves the listener clean.
            listener.dirty = unreadable || (filtered && queryValuesEqual(*filtered, listener.query.whereEquals));
        }
        any = any || listener.dirty;
    }
    if (any)
        requestRefresh(false);
}

void LocalCloudDatabase::requestRefresh(bool checkOtherConnections)
{
    // Without listeners nothing is queued; adding one asks again.
    if (_listeners.empty())
        return;
    _refreshWanted = true;
    // Requests merge into one pass, which checks other connections if any request wanted it.
    _checkOtherConnections = _checkOtherConnections || checkOtherConnections;
    // A running loop sees _refreshWanted and runs another pass; a queued call has not started yet.
    if (_refreshRunning || _refreshScheduled)
        return;
    // Never inside the caller's step: a listener's callbacks run from the event loop.
    _refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        _refreshScheduled = false;
        refreshListeners();
    });
}

QCoro::Task<void> LocalCloudDatabase::refreshListeners()
{
    if (_refreshRunning)
        co_return;
    _refreshRunning = true;
    QPointer<LocalCloudDatabase> self(this);
    // Keeps running passes while requests arrived during the last one, so none is lost; stops if
    // the client is destroyed.
    while (self && _refreshWanted) {
        _refreshWanted = false;
        const bool check = std::exchange(_checkOtherConnections, false);
        try {
            co_await runRefreshPass(check);
        } catch (const std::exception &e) {
            // Tried again at the next tick, which must not skip the change it may have missed.
            if (self) {
                for (auto &[id, listener] : _listeners) {
                    // Listeners the failed pass had taken are marked dirty again for the retry.
                    listener.dirty = listener.dirty || listener.inFlight;
                    listener.inFlight = false;
                }
            }
            platform::debugLogError(QStringLiteral("Local cloud listener refresh error: "), e);
        }
    }
    // The flag is left alone once the client is gone, since it no longer exists.
    if (self)
        _refreshRunning = false;
}

QCoro::Task<void> LocalCloudDatabase::runRefreshPass(bool checkOtherConnections)
{
    QPointer<LocalCloudDatabase> self(this);

    if (checkOtherConnections) {
        // Which watched collections another connection changed: read on the writing connection, whose
        // data_version does not move for this client's own writes.
        std::vector<QString> watched;
        for (const auto &[id, listener] : _listeners)
            if (!listener.collection.isEmpty() && std::find(watched.begin(), watched.end(), listener.collection) == watched.end())
                watched.push_back(listener.collection);
        bool unknown = false;
        for (const QString &collection : watched)
            unknown = unknown || !_knownCollectionVersions.contains(collection);
        // Counters are read only when data_version moved or a watched collection has no known
        // counter yet, so a quiet tick costs one read.
        const qint64 knownVersion = _knownDataVersion;
        qint64 version = knownVersion;
        std::optional<std::map<QString, qint64>> versions;
        co_await _store->run([&](StoreConnection &c) {
            version = c.dataVersion();
            if (version != knownVersion || unknown)
                versions = c.collectionVersions(watched);
        });
        if (!self)
            co_return;
        _knownDataVersion = version;
        if (versions) {
            for (auto &[id, listener] : _listeners) {
                const auto known = _knownCollectionVersions.find(listener.collection);
                const auto now = versions->find(listener.collection);
                // Dirty when the counter is new to this client or differs from the last one seen.
                // Example: known 12 and now 13 marks every listener on that collection.
                if (now != versions->end() && (known == _knownCollectionVersions.end() || known->second != now->second))
                    listener.dirty = true;
            }
            // Replaces the whole map, which drops collections that are no longer watched.
            _knownCollectionVersions = std::move(*versions);
        }
    }

    // Read once, so every listener in this pass is checked against the same account.
    const std::optional<QString> uid = _accounts ? signedInUid() : std::nullopt;
    std::vector<quint64> ids;
    // The ids are taken first because failListener's callback may add or remove listeners while
    // the loop runs.
    for (const auto &[id, listener] : _listeners)
        if (listener.dirty && !listener.failed)
            ids.push_back(id);

    std::vector<ListenerJob> jobs;
    for (const quint64 id : ids) {
        const auto it = _listeners.find(id);
        if (it == _listeners.end() || it->second.failed)
            continue;
        Listener &listener = it->second;
        // An invalid path or query fails first; rules are checked only for valid listeners.
        std::optional<cloud::CloudError> failure = listener.invalid;
        if (!failure && _accounts) {
            const bool allowed =
                listener.isQuery
                    ? isAllowed(Access::Query, ResourcePath::collection(listener.query.collectionPath), uid,
                                &listener.query)
                    : isAllowed(Access::Read, ResourcePath::document(listener.documentPath), uid);
            if (!allowed)
                failure = permissionDenied();
        }
        if (failure) {
            failListener(id, *failure);  // may remove listeners, this one included
            if (!self)
                co_return;
            continue;
        }
        // Cleared before evaluation; a write arriving meanwhile sets it again through noteWrite's
        // inFlight case.
        listener.dirty = false;
        listener.inFlight = true;
        jobs.push_back({id, listener.isQuery, listener.documentPath, listener.query});
    }
    if (jobs.empty())
        co_return;

    std::vector<cloud::Query> queries;
    for (const ListenerJob &job : jobs)
        if (job.isQuery)
            queries.push_back(job.query);
    co_await ensureFieldIndexes(std::move(queries));
    if (!self)
        co_return;

    std::vector<ListenerResult> results(jobs.size());
    // All jobs are evaluated inside one read call, so they see the same state of the store.
    co_await _store->read([&](StoreConnection &c) {
        for (std::size_t i = 0; i < jobs.size(); ++i)
            evaluate(c, jobs[i], results[i]);
    });
    if (!self)
        co_return;
    // Counts evaluations across every pass.
    _listenerEvaluations += jobs.size();
    // inFlight is cleared before any callback runs, so writes made from callbacks are judged
    // afresh by noteWrite.
    for (const ListenerJob &job : jobs) {
        const auto it = _listeners.find(job.id);
        if (it != _listeners.end())
            it->second.inFlight = false;
    }

    for (ListenerResult &result : results) {
        const auto it = _listeners.find(result.id);
        if (it == _listeners.end() || it->second.failed)
            continue;
        Listener &listener = it->second;
        if (result.error) {
            failListener(result.id, asCloudError(result.error));
        } else if (!listener.delivered || listener.lastKey != result.key) {
            listener.delivered = true;
            listener.lastKey = std::move(result.key);
            if (listener.isQuery) {
                // The callback is copied because it may remove this listener.
                const QueryCallback onQuery = listener.onQuery;
                if (onQuery)
                    onQuery(result.query);
            } else {
                const DocumentCallback onDocument = listener.onDocument;
                if (onDocument)
                    onDocument(result.document);
            }
        }
        // A callback may destroy the client, which ends the pass.
        if (!self)
            co_return;
    }
}

// Fills result for one job on the read connection. Any exception is kept in result.error, so the
// other jobs of the batch still run.
void LocalCloudDatabase::evaluate(StoreConnection &connection, const ListenerJob &job, ListenerResult &result)
{
    result.id = job.id;
    try {
        if (job.isQuery) {
            const ResourcePath collection = ResourcePath::collection(job.query.collectionPath);
            for (EvaluatedDocument &match : evaluateQuery(job.query, candidatesOf(connection, job.query, collection))) {
                // The key pairs each matching id with its stored bytes, so a change in any
                // matching document changes the key.
                result.key.emplace_back(match.id, match.data);
                result.query.documents.push_back(
                    {collection.text() + QLatin1Char('/') + match.id, match.id, true, std::move(match.fields)});
            }
        } else {
            const ResourcePath document = ResourcePath::document(job.documentPath);
            const std::optional<QByteArray> data = connection.readDocument(document.text());
            // A missing document gives an empty key, and a later delete after a delivered document
            // makes the key differ.
            if (data)
                result.key.emplace_back(document.lastSegment(), *data);
            result.document = snapshotOf(document, data);
        }
    } catch (...) {
        result.error = std::current_exception();
    }
}

}  // namespace local_cloud
