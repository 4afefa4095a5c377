/*
 * Keeps one process-wide default CloudApp in a function-local static slot. initializeDefault fills
 * the slot once through the caller's factory and returns the same instance on later compatible
 * calls. defaultApp reads the slot, and setDefault replaces or clears it.
 */
#include "platform/cloud/cloud_app.h"

#include "platform/cloud/cloud_error.h"

namespace cloud {

namespace {
std::unique_ptr<CloudApp> &defaultSlot()
{
    static std::unique_ptr<CloudApp> app;
    return app;
}
}  // namespace

CloudApp::CloudApp(CloudOptions options, std::unique_ptr<AccountClient> auth, std::unique_ptr<CloudDatabase> database,
                   std::unique_ptr<CloudFunctions> functions)
    : _options(std::move(options)), _auth(std::move(auth)), _database(std::move(database)),
      _functions(std::move(functions))
{
}

CloudApp::~CloudApp() = default;

CloudApp &CloudApp::initializeDefault(const CloudOptions &options, const Factory &factory)
{
    auto &slot = defaultSlot();
    if (slot) {
        // Only apiKey and storageBucket are compared, so a second call that differs only in, say,
        // projectId still gets the existing app.
        if (slot->options().apiKey != options.apiKey || slot->options().storageBucket != options.storageBucket)
            throw CloudError(kCorePlugin, QStringLiteral("duplicate-app"),
                             QStringLiteral("A Firebase App named \"[DEFAULT]\" already exists"));
        return *slot;
    }
    // The factory runs only when the slot is empty; the app it returns stays owned by the slot
    // until setDefault replaces it.
    slot = factory(options);
    return *slot;
}

CloudApp &CloudApp::defaultApp()
{
    auto &slot = defaultSlot();
    if (!slot)
        throw CloudError(kCorePlugin, QStringLiteral("no-app"),
                         QStringLiteral("No Firebase App '[DEFAULT]' has been created - call Firebase.initializeApp()"));
    return *slot;
}

void CloudApp::setDefault(std::unique_ptr<CloudApp> app) { defaultSlot() = std::move(app); }

}  // namespace cloud
