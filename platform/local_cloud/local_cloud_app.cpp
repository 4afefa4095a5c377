/*
 * Wires the local cloud into CloudApp. The deployment's built-in settings become the CloudOptions.
 * The factory builds one account client per call, plus a database client and a function client
 * that hold references to it, and hands all three to a new CloudApp.
 */
#include "platform/local_cloud/local_cloud_app.h"

#include "platform/local_cloud/local_account_client.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/local_cloud/local_cloud_functions.h"

#include "cloud_deployment.h"

namespace local_cloud {

cloud::CloudOptions builtInCloudOptions()
{
    cloud::CloudOptions options;
    options.apiKey = QString::fromLatin1(deployment::kApiKey);
    options.appId = QString::fromLatin1(deployment::kAppId);
    options.messagingSenderId = QString::fromLatin1(deployment::kMessagingSenderId);
    options.projectId = QString::fromLatin1(deployment::kProjectId);
    options.authDomain = QString::fromLatin1(deployment::kAuthDomain);
    options.storageBucket = QString::fromLatin1(deployment::kStorageBucket);
    return options;
}

cloud::CloudApp::Factory cloudAppFactory(const QString &cloudFolder)
{
    // cloudFolder is captured by value, so the factory stays usable after the caller's string is
    // gone.
    return [cloudFolder](const cloud::CloudOptions &options) {
        const CloudFolder folder(cloudFolder);
        // Made first because the other two clients take it by reference; those references stay
        // valid only while the CloudApp holds the account client.
        auto accounts = std::make_unique<LocalAccountClient>(folder);
        auto database = std::make_unique<LocalCloudDatabase>(folder, *accounts);
        auto functions = std::make_unique<LocalCloudFunctions>(folder, *accounts);
        return std::make_unique<cloud::CloudApp>(options, std::move(accounts), std::move(database),
                                                 std::move(functions));
    };
}

cloud::CloudApp &initializeDefaultCloudApp()
{
    return cloud::CloudApp::initializeDefault(builtInCloudOptions(), cloudAppFactory());
}

}  // namespace local_cloud
