#pragma once

#include "platform/cloud/account_client.h"
#include "platform/cloud/cloud_database.h"
#include "platform/cloud/cloud_functions.h"

#include <QString>
#include <functional>
#include <memory>

namespace cloud {

// The options that name the deployment's cloud project.
struct CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString storageBucket;
    QString authDomain;

    friend bool operator==(const CloudOptions &, const CloudOptions &) = default;
};

// A cloud app: the three clients of one cloud project.
class CloudApp {
public:
    CloudApp(CloudOptions options, std::unique_ptr<AccountClient> auth, std::unique_ptr<CloudDatabase> database,
             std::unique_ptr<CloudFunctions> functions);
    ~CloudApp();

    const CloudOptions &options() const { return _options; }
    AccountClient &auth() { return *_auth; }
    CloudDatabase &database() { return *_database; }
    CloudFunctions &functions() { return *_functions; }

    using Factory = std::function<std::unique_ptr<CloudApp>(const CloudOptions &)>;

    // Creates the default app with factory, or returns the existing one when its API key and storage bucket
    // equal the options'; an existing app with other ones fails with "duplicate-app".
    static CloudApp &initializeDefault(const CloudOptions &options, const Factory &factory);
    // The default app; fails with "no-app" before it was initialised.
    static CloudApp &defaultApp();
    // Installs app as the default (tests); nullptr removes it.
    static void setDefault(std::unique_ptr<CloudApp> app);

private:
    CloudOptions _options;
    std::unique_ptr<AccountClient> _auth;
    std::unique_ptr<CloudDatabase> _database;
    std::unique_ptr<CloudFunctions> _functions;
};

}  // namespace cloud
