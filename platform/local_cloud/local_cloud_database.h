#pragma once

#include "platform/cloud/account_client.h"
#include "platform/cloud/cloud_database.h"
#include "platform/local_cloud/access_rules.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_store.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <map>
#include <set>

namespace local_cloud {

// The cloud database on this machine: documents in the local cloud's SQLite file, shared with other
// processes (the phone simulator) that write the same file.
//
// Live listeners deliver their first state after the registering call has returned, and afterwards a new
// state whenever their result changes: at once after this client's own writes, and within
// kChangePollInterval after another connection's, noticed through SQLite's data_version, which is read
// only while listeners exist. A write of this client looks again only at the listeners that can see the
// written document; another connection's change, only at the listeners of the collections it changed.
// Listeners are evaluated on the store's reading worker, so that they never hold up a write.
class LocalCloudDatabase final : public QObject, public cloud::CloudDatabase {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kChangePollInterval{150};

    // A client of the product: each operation is checked against the rules (access_rules.h) with the account
    // signed in on accounts, which must outlive this client.
    LocalCloudDatabase(const CloudFolder &folder, const cloud::AccountClient &accounts, QObject *parent = nullptr);
    ~LocalCloudDatabase() override;

    cloud::DatabaseSettings settings() const override { return _settings; }
    // Accepted as they are: the store is persistent whatever they say.
    void setSettings(const cloud::DatabaseSettings &settings) override { _settings = settings; }

    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &path) override;
    QCoro::Task<void> setDocument(const QString &path, const cloud::Map &fields,
                                  cloud::WriteMode mode = cloud::WriteMode::Replace) override;
    QString newDocumentId(const QString &collectionPath) override;
    QCoro::Task<QString> addDocument(const QString &collectionPath, const cloud::Map &fields) override;
    QCoro::Task<void> deleteDocument(const QString &path) override;
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &query) override;
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &path, DocumentCallback onSnapshot,
                                                                ErrorCallback onError) override;
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &query, QueryCallback onSnapshot,
                                                             ErrorCallback onError) override;

    // How many times a listener's document or query has been read for a refresh: for tests.
    quint64 listenerEvaluations() const { return _listenerEvaluations; }

private:
    friend class LocalCloudAdmin;
    class Registration;
    struct Listener;
    struct ListenerJob;
    struct ListenerResult;
    // One listener's result as stored, to tell whether it changed: (id, stored data) of each document.
    using ResultKey = std::vector<std::pair<QString, QByteArray>>;

    // Without rules: only LocalCloudAdmin makes one.
    explicit LocalCloudDatabase(const CloudFolder &folder);

    std::optional<QString> signedInUid() const;
    void checkAllowed(Access access, const ResourcePath &path, const cloud::Query *query = nullptr) const;

    QCoro::Task<std::vector<cloud::DocumentSnapshot>> listCollection(ResourcePath collection);

    quint64 addListener(Listener listener);
    void removeListener(quint64 id);
    void failListener(quint64 id, const cloud::CloudError &error);
    // Read right after a write of this client, on its connection.
    struct WriteStamp {
        std::optional<qint64> dataVersion;  // none when it could not be read
        qint64 collectionVersion = 0;
    };
    static WriteStamp stampOf(StoreConnection &connection, const ResourcePath &document);

    // Makes the indexes that the queries' filters use, once per field.
    QCoro::Task<void> ensureFieldIndexes(std::vector<cloud::Query> queries);
    void markAllListeners();
    // After this client wrote (data) or deleted (nullopt) document.
    void noteWrite(const ResourcePath &document, const std::optional<QByteArray> &data, const WriteStamp &stamp);
    void requestRefresh(bool checkOtherConnections);
    QCoro::Task<void> refreshListeners();
    QCoro::Task<void> runRefreshPass(bool checkOtherConnections);
    static void evaluate(StoreConnection &connection, const ListenerJob &job, ListenerResult &result);

    const cloud::AccountClient *_accounts = nullptr;  // nullptr: no rules
    std::unique_ptr<LocalStore> _store;
    cloud::DatabaseSettings _settings;

    std::map<quint64, Listener> _listeners;
    quint64 _nextListenerId = 1;
    QTimer _pollTimer;
    qint64 _knownDataVersion = -1;
    std::map<QString, qint64> _knownCollectionVersions;  // of the collections that listeners watch
    bool _refreshRunning = false;
    bool _refreshScheduled = false;
    bool _refreshWanted = false;
    bool _checkOtherConnections = false;
    quint64 _listenerEvaluations = 0;
    std::set<QString> _indexedFields;
};

}  // namespace local_cloud
