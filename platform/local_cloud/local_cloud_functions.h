#pragma once

#include "platform/cloud/account_client.h"
#include "platform/cloud/cloud_functions.h"
#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/local_cloud/object_store.h"

#include <QObject>
#include <functional>
#include <map>

namespace local_cloud {

// The callable functions of the local cloud. Every call needs a signed-in account ("unauthenticated") and
// ends within its time-out ("deadline-exceeded"); an unknown name fails with "not-found".
// - "generateR2DownloadUrl" {"key": K}: {"url": a file address of the object K of the object store}.
// - "confirmDownload" {"key": K, "fileId": F}: merges status "downloaded" into user_uploads/U/files/F of
//   the calling account U.
class LocalCloudFunctions final : public QObject, public cloud::CloudFunctions {
    Q_OBJECT
public:
    // A function's body, called with the caller's uid and the call's data.
    using Handler = std::function<QCoro::Task<cloud::Value>(const QString &uid, const cloud::Map &data)>;

    // accounts must outlive this client.
    LocalCloudFunctions(const CloudFolder &folder, const cloud::AccountClient &accounts, QObject *parent = nullptr);
    ~LocalCloudFunctions() override;

    QCoro::Task<cloud::Value> call(const QString &name, const cloud::Map &data,
                                   std::chrono::milliseconds timeout = kDefaultTimeout) override;

    // Deploys handler under name in place of what was there (tests: a function that hangs or fails).
    void setHandler(const QString &name, Handler handler);

private:
    QCoro::Task<cloud::Value> generateDownloadUrl(const QString &uid, const cloud::Map &data);
    QCoro::Task<cloud::Value> confirmDownload(const QString &uid, const cloud::Map &data);

    const cloud::AccountClient &_accounts;
    ObjectStore _objects;
    LocalCloudDatabase _database;
    std::map<QString, Handler> _handlers;
};

}  // namespace local_cloud
