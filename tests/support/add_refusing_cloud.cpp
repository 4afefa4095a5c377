/*
 * Wraps a CloudDatabase so that tests can make adds to chosen collections fail with
 * permission-denied. Every other call is handed to the inner database unchanged. The factory
 * builds a local-cloud CloudApp over one folder. The database and functions share its account
 * client, and the refusing wrapper sits in place of the plain local database. It reports the
 * wrapper through an out-pointer so a test can fill refusedCollections after construction. The app
 * owns the wrapper, so that pointer is valid only while the returned app lives.
 */
#include "tests/support/add_refusing_cloud.h"

#include "platform/local_cloud/access_rules.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_account_client.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/local_cloud/local_cloud_functions.h"

namespace testing_support {

AddRefusingDatabase::AddRefusingDatabase(std::unique_ptr<cloud::CloudDatabase> inner) : _inner(std::move(inner)) {}

AddRefusingDatabase::~AddRefusingDatabase() = default;

cloud::DatabaseSettings AddRefusingDatabase::settings() const { return _inner->settings(); }

void AddRefusingDatabase::setSettings(const cloud::DatabaseSettings &settings) { _inner->setSettings(settings); }

QCoro::Task<cloud::DocumentSnapshot> AddRefusingDatabase::getDocument(const QString &path)
{
    return _inner->getDocument(path);
}

QCoro::Task<void> AddRefusingDatabase::setDocument(const QString &path, const cloud::Map &fields,
                                                   cloud::WriteMode mode)
{
    return _inner->setDocument(path, fields, mode);
}

QString AddRefusingDatabase::newDocumentId(const QString &collectionPath)
{
    return _inner->newDocumentId(collectionPath);
}

// Only exact collection paths in refusedCollections are refused. Since this method is a coroutine,
// the throw is stored in the returned task and comes out where the caller awaits it, not at the
// call itself.
QCoro::Task<QString> AddRefusingDatabase::addDocument(const QString &collectionPath, const cloud::Map &fields)
{
    if (refusedCollections.contains(collectionPath))
        throw local_cloud::permissionDenied();
    // The inner add is only reached for collections that are not refused; its result is passed
    // through as it is.
    auto added = _inner->addDocument(collectionPath, fields);
    co_return co_await added;
}

QCoro::Task<void> AddRefusingDatabase::deleteDocument(const QString &path) { return _inner->deleteDocument(path); }

QCoro::Task<cloud::QuerySnapshot> AddRefusingDatabase::getQuery(const cloud::Query &query)
{
    return _inner->getQuery(query);
}

std::unique_ptr<cloud::ListenerRegistration> AddRefusingDatabase::listenDocument(const QString &path,
                                                                                 DocumentCallback onSnapshot,
                                                                                 ErrorCallback onError)
{
    return _inner->listenDocument(path, std::move(onSnapshot), std::move(onError));
}

std::unique_ptr<cloud::ListenerRegistration> AddRefusingDatabase::listenQuery(const cloud::Query &query,
                                                                              QueryCallback onSnapshot,
                                                                              ErrorCallback onError)
{
    return _inner->listenQuery(query, std::move(onSnapshot), std::move(onError));
}

std::unique_ptr<cloud::CloudApp> makeLocalCloudAppRefusingAdds(const QString &cloudFolder,
                                                               AddRefusingDatabase **database)
{
    const local_cloud::CloudFolder folder(cloudFolder);
    // Made first because the database and functions both take it by reference. Moving the
    // unique_ptr into the app later does not move the account client, so those references stay
    // valid.
    auto accounts = std::make_unique<local_cloud::LocalAccountClient>(folder);
    auto refusing = std::make_unique<AddRefusingDatabase>(
        std::make_unique<local_cloud::LocalCloudDatabase>(folder, *accounts));
    *database = refusing.get();
    auto functions = std::make_unique<local_cloud::LocalCloudFunctions>(folder, *accounts);
    return std::make_unique<cloud::CloudApp>(local_cloud::builtInCloudOptions(), std::move(accounts),
                                             std::move(refusing), std::move(functions));
}

}  // namespace testing_support
