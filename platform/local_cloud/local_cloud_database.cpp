#include "platform/local_cloud/local_cloud_database.h"

#include "platform/debug_log.h"
#include "platform/local_cloud/document_writes.h"
#include "platform/local_cloud/query_evaluation.h"
#include "platform/local_cloud/secure_random.h"
#include "platform/local_cloud/value_codec.h"

#include <QPointer>
#include <QRegularExpression>

namespace local_cloud {

struct LocalCloudDatabase::Listener {
    bool isQuery = false;
    QString documentPath;
    cloud::Query query;
    DocumentCallback onDocument;
    QueryCallback onQuery;
    ErrorCallback onError;
    std::optional<cloud::CloudError> invalid;  // reported by the first pass
    bool delivered = false;
    bool failed = false;
    ResultKey lastKey;
};

struct LocalCloudDatabase::ListenerJob {
    quint64 id = 0;
    bool isQuery = false;
    QString documentPath;
    cloud::Query query;
};

struct LocalCloudDatabase::ListenerResult {
    quint64 id = 0;
    ResultKey key;
    cloud::DocumentSnapshot document;
    cloud::QuerySnapshot query;
    std::exception_ptr error;
};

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
    cloud::DocumentSnapshot snapshot{path.text(), path.lastSegment(), data.has_value(), {}};
    if (data)
        snapshot.fields = decodeFields(*data);
    return snapshot;
}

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

// The stored documents that may answer the query: only those whose filtered field holds the text when it
// filters on a text under a plain name (the common case, which SQLite can pick out), else the whole collection.
std::vector<StoredDocument> candidatesOf(StoreConnection &connection, const cloud::Query &query,
                                         const ResourcePath &collection)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (query.whereEquals.isString() && plainName.match(query.whereField).hasMatch())
        return connection.readCollectionWhereText(collection.text(), query.whereField, query.whereEquals.toString());
    return connection.readCollection(collection.text());
}

}  // namespace

LocalCloudDatabase::LocalCloudDatabase(const CloudFolder &folder, const cloud::AccountClient &accounts, QObject *parent)
    : LocalCloudDatabase(folder)
{
    setParent(parent);
    _accounts = &accounts;
    // A new account may see more or less: listeners check the rules again.
    connect(&accounts, &cloud::AccountClient::authStateChanged, this, [this] {
        if (!_listeners.empty())
            requestRefresh(true);
    });
}

LocalCloudDatabase::LocalCloudDatabase(const CloudFolder &folder)
{
    folder.ensureExists();
    _store = std::make_unique<LocalStore>(folder.databaseFile());
    _pollTimer.setInterval(kChangePollInterval);
    connect(&_pollTimer, &QTimer::timeout, this, [this] { requestRefresh(false); });
}

LocalCloudDatabase::~LocalCloudDatabase() = default;

std::optional<QString> LocalCloudDatabase::signedInUid() const
{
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
    checkAllowed(Access::Read, document);
    std::optional<QByteArray> data;
    co_await _store->run([&](StoreConnection &c) { data = c.readDocument(document.text()); });
    co_return snapshotOf(document, data);
}

QCoro::Task<void> LocalCloudDatabase::setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode)
{
    const ResourcePath document = ResourcePath::document(path);
    checkAllowed(Access::Write, document);
    const cloud::Map resolved = resolveServerTimestamps(fields, cloud::Timestamp::now());
    if (mode == cloud::WriteMode::Replace) {
        const QByteArray data = encodeFields(resolved);
        co_await _store->run([&](StoreConnection &c) {
            c.writeDocument(document.text(), document.parentText(), document.lastSegment(), data);
        });
    } else {
        co_await _store->run([&](StoreConnection &c) {
            c.inWriteTransaction([&] {
                const std::optional<QByteArray> stored = c.readDocument(document.text());
                const cloud::Map merged = mergeFields(stored ? decodeFields(*stored) : cloud::Map{}, resolved);
                c.writeDocument(document.text(), document.parentText(), document.lastSegment(), encodeFields(merged));
            });
        });
    }
    requestRefresh(true);
}

QString LocalCloudDatabase::newDocumentId(const QString &collectionPath)
{
    ResourcePath::collection(collectionPath);
    return local_cloud::newDocumentId();
}

QCoro::Task<QString> LocalCloudDatabase::addDocument(const QString &collectionPath, const cloud::Map &fields)
{
    const ResourcePath collection = ResourcePath::collection(collectionPath);
    checkAllowed(Access::Add, collection);
    const ResourcePath document = collection.child(local_cloud::newDocumentId());
    const QByteArray data = encodeFields(resolveServerTimestamps(fields, cloud::Timestamp::now()));
    co_await _store->run([&](StoreConnection &c) {
        c.writeDocument(document.text(), collection.text(), document.lastSegment(), data);
    });
    requestRefresh(true);
    co_return document.lastSegment();
}

QCoro::Task<void> LocalCloudDatabase::deleteDocument(const QString &path)
{
    const ResourcePath document = ResourcePath::document(path);
    checkAllowed(Access::Write, document);
    co_await _store->run([&](StoreConnection &c) { c.deleteDocument(document.text()); });
    requestRefresh(true);
}

QCoro::Task<cloud::QuerySnapshot> LocalCloudDatabase::getQuery(const cloud::Query &queryArgument)
{
    // Arguments are copied before the first suspension: a caller need not keep them alive.
    const cloud::Query query = queryArgument;
    const ResourcePath collection = ResourcePath::collection(query.collectionPath);
    checkQuery(query);
    checkAllowed(Access::Query, collection, &query);
    std::vector<EvaluatedDocument> matches;
    co_await _store->run([&](StoreConnection &c) { matches = evaluateQuery(query, candidatesOf(c, query, collection)); });
    cloud::QuerySnapshot snapshot;
    for (EvaluatedDocument &match : matches)
        snapshot.documents.push_back(
            {collection.text() + QLatin1Char('/') + match.id, match.id, true, std::move(match.fields)});
    co_return snapshot;
}

QCoro::Task<std::vector<cloud::DocumentSnapshot>> LocalCloudDatabase::listCollection(ResourcePath collection)
{
    std::vector<StoredDocument> stored;
    co_await _store->run([&](StoreConnection &c) { stored = c.readCollection(collection.text()); });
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
    try {
        ResourcePath::document(path);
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
        ResourcePath::collection(query.collectionPath);
        checkQuery(query);
    } catch (const cloud::CloudError &e) {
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
    requestRefresh(false);
    return id;
}

void LocalCloudDatabase::removeListener(quint64 id)
{
    _listeners.erase(id);
    if (_listeners.empty())
        _pollTimer.stop();
}

void LocalCloudDatabase::failListener(quint64 id, const cloud::CloudError &error)
{
    const auto it = _listeners.find(id);
    if (it == _listeners.end() || it->second.failed)
        return;
    it->second.failed = true;
    // The callback may remove the listener: call a copy.
    const ErrorCallback onError = it->second.onError;
    if (onError)
        onError(error);
}

void LocalCloudDatabase::requestRefresh(bool force)
{
    if (_listeners.empty())
        return;
    _refreshWanted = true;
    _forceNextRefresh = _forceNextRefresh || force;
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
    while (self && _refreshWanted) {
        _refreshWanted = false;
        const bool force = std::exchange(_forceNextRefresh, false);
        try {
            co_await runRefreshPass(force);
        } catch (const std::exception &e) {
            // Tried again at the next tick, which must not skip the change it may have missed.
            if (self)
                _forceNextRefresh = true;
            platform::debugLogError(QStringLiteral("Local cloud listener refresh error: "), e);
        }
    }
    if (self)
        _refreshRunning = false;
}

QCoro::Task<void> LocalCloudDatabase::runRefreshPass(bool force)
{
    QPointer<LocalCloudDatabase> self(this);
    const std::optional<QString> uid = _accounts ? signedInUid() : std::nullopt;

    std::vector<quint64> ids;
    for (const auto &[id, listener] : _listeners)
        ids.push_back(id);

    std::vector<ListenerJob> jobs;
    bool firstDelivery = false;
    for (const quint64 id : ids) {
        const auto it = _listeners.find(id);
        if (it == _listeners.end() || it->second.failed)
            continue;
        const Listener &listener = it->second;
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
        jobs.push_back({id, listener.isQuery, listener.documentPath, listener.query});
        firstDelivery = firstDelivery || !listener.delivered;
    }
    if (jobs.empty())
        co_return;

    const qint64 knownVersion = _knownDataVersion;
    qint64 version = knownVersion;
    bool evaluated = false;
    std::vector<ListenerResult> results(jobs.size());
    co_await _store->run([&](StoreConnection &c) {
        version = c.dataVersion();
        if (!force && !firstDelivery && version == knownVersion)
            return;
        evaluated = true;
        for (std::size_t i = 0; i < jobs.size(); ++i)
            evaluate(c, jobs[i], results[i]);
    });
    if (!self)
        co_return;
    _knownDataVersion = version;
    if (!evaluated)
        co_return;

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
                const QueryCallback onQuery = listener.onQuery;
                if (onQuery)
                    onQuery(result.query);
            } else {
                const DocumentCallback onDocument = listener.onDocument;
                if (onDocument)
                    onDocument(result.document);
            }
        }
        if (!self)
            co_return;
    }
}

void LocalCloudDatabase::evaluate(StoreConnection &connection, const ListenerJob &job, ListenerResult &result)
{
    result.id = job.id;
    try {
        if (job.isQuery) {
            const ResourcePath collection = ResourcePath::collection(job.query.collectionPath);
            for (EvaluatedDocument &match : evaluateQuery(job.query, candidatesOf(connection, job.query, collection))) {
                result.key.emplace_back(match.id, match.data);
                result.query.documents.push_back(
                    {collection.text() + QLatin1Char('/') + match.id, match.id, true, std::move(match.fields)});
            }
        } else {
            const ResourcePath document = ResourcePath::document(job.documentPath);
            const std::optional<QByteArray> data = connection.readDocument(document.text());
            if (data)
                result.key.emplace_back(document.lastSegment(), *data);
            result.document = snapshotOf(document, data);
        }
    } catch (...) {
        result.error = std::current_exception();
    }
}

}  // namespace local_cloud
