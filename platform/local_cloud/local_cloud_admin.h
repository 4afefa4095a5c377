#pragma once

#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/custom_token.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/local_cloud/local_store.h"
#include "platform/local_cloud/object_store.h"

#include <memory>

namespace local_cloud {

// Administrative access to a local cloud, for the tools that play the phone and the cloud's owner (the phone
// simulator, tests): a database client without rules, the account records, custom tokens and the object
// store. The product's cloud app never makes one.
class LocalCloudAdmin {
public:
    explicit LocalCloudAdmin(const CloudFolder &folder);
    ~LocalCloudAdmin();

    const CloudFolder &folder() const { return _folder; }
    LocalCloudDatabase &database() { return *_database; }
    const ObjectStore &objects() const { return _objects; }

    // Every document of a collection, by id.
    QCoro::Task<std::vector<cloud::DocumentSnapshot>> listCollection(const QString &collectionPath);

    QCoro::Task<std::optional<AccountRecord>> account(QString uid);
    QCoro::Task<void> saveAccount(AccountRecord account);

    // A token that signs uid in, issued now.
    QString mintCustomToken(const QString &uid, qint64 lifetimeSeconds = kMaxTokenLifetimeSeconds) const;

private:
    CloudFolder _folder;
    std::unique_ptr<LocalCloudDatabase> _database;
    std::unique_ptr<LocalStore> _store;
    ObjectStore _objects;
};

}  // namespace local_cloud
