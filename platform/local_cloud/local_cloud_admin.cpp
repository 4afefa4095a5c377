/*
 * Gives admin tools direct access to one cloud folder. Its database client is built without an
 * account client, so no rules apply to it. A separate LocalStore reads and writes account records,
 * and tokens are minted with the folder's project secret.
 */
#include "platform/local_cloud/local_cloud_admin.h"

#include "platform/local_cloud/document_path.h"
#include "platform/local_cloud/project_secret.h"

#include <QDateTime>

namespace local_cloud {

LocalCloudAdmin::LocalCloudAdmin(const CloudFolder &folder)
    : _folder(folder), _database(new LocalCloudDatabase(folder)),
      _store(std::make_unique<LocalStore>(folder.databaseFile())), _objects(folder.objectsFolder())
{
}

LocalCloudAdmin::~LocalCloudAdmin() = default;

QCoro::Task<std::vector<cloud::DocumentSnapshot>> LocalCloudAdmin::listCollection(const QString &collectionPath)
{
    // Parsing first makes a document path throw "invalid-argument" before any read.
    ResourcePath collection = ResourcePath::collection(collectionPath);
    co_return co_await _database->listCollection(std::move(collection));
}

QCoro::Task<std::optional<AccountRecord>> LocalCloudAdmin::account(QString uid)
{
    std::optional<AccountRecord> record;
    // The lambda fills record by reference, and record lives in this coroutine frame across the
    // await.
    co_await _store->run([&](StoreConnection &c) { record = c.readAccount(uid); });
    co_return record;
}

QCoro::Task<void> LocalCloudAdmin::saveAccount(AccountRecord account)
{
    co_await _store->run([&](StoreConnection &c) { c.writeAccount(account); });
}

QString LocalCloudAdmin::mintCustomToken(const QString &uid, qint64 lifetimeSeconds) const
{
    // Uses the same project secret that LocalAccountClient verifies against, with the current
    // wall-clock second as the issue time.
    return local_cloud::mintCustomToken(loadOrCreateProjectSecret(_folder), uid, QDateTime::currentSecsSinceEpoch(),
                                        lifetimeSeconds);
}

}  // namespace local_cloud
