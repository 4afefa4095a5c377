/*
 * Builds a private HttpServerService for one test, with every path it uses under the harness's own
 * temporary home. Members are built in declaration order, so `_home` exists before the temp
 * folder, preferences file and storage settings take paths from it. With a cloud app, the fake
 * account client and recording database pass into makeCloudApp, and raw pointers to them are kept
 * so tests can inspect them. The service reaches the app only through a lambda, so without one an
 * account lookup fails when it is made, not at construction. `start` waits for both the start and
 * the purge it sets off.
 */
#include "tests/support/http_service_harness.h"

#include "platform/cloud/cloud_error.h"
#include "tests/support/await.h"

#include <QDir>

namespace testing_support {

namespace {

// Packs the two plain constructor arguments into options so both constructors share one path; the
// temp folder and cloud write timeout keep their defaults.
HarnessOptions withCloudAppAndPort(bool withCloudApp, quint16 port)
{
    HarnessOptions options;
    options.withCloudApp = withCloudApp;
    options.port = port;
    return options;
}

}  // namespace

ServiceHarness::ServiceHarness(bool withCloudApp, quint16 port)
    : ServiceHarness(withCloudAppAndPort(withCloudApp, port))
{
}

ServiceHarness::ServiceHarness(HarnessOptions options)
    : _tempFolder(options.tempFolder.isEmpty() ? _home.filePath("tmp") : options.tempFolder),
      _preferences(std::make_unique<platform::SettingsPreferences>(_home.filePath("preferences.ini"))),
      _transfers(std::make_unique<TransferManager>()),
      _storage(std::make_unique<StorageSettingsService>(*_preferences, documentsFolder(), _launcher))
{
    // Created here because neither a given temp folder nor the default "tmp" under `_home` needs
    // to exist yet.
    QDir().mkpath(_tempFolder);
    if (options.withCloudApp) {
        auto auth = std::make_unique<FakeAccountClient>();
        // Pointers are taken before ownership moves into the cloud app, and they stay valid for as
        // long as `_cloudApp` lives.
        _auth = auth.get();
        auto database = std::make_unique<RecordingDatabase>();
        _database = database.get();
        _cloudApp = makeCloudApp(std::move(auth), std::move(database));
    }
    HttpServerService::Dependencies dependencies;
    dependencies.preferences = _preferences.get();
    // Throws a core-plugin CloudError when the harness was made without a cloud app, so each
    // account lookup fails the way a missing app would.
    dependencies.cloudApp = [this]() -> cloud::CloudApp & {
        if (!_cloudApp)
            throw cloud::CloudError(cloud::kCorePlugin, QStringLiteral("no-app"),
                                    QStringLiteral("No Firebase App '[DEFAULT]' has been created"));
        return *_cloudApp;
    };
    dependencies.documentsFolder = documentsFolder();
    // Reads the public `now` on every call, so a test moves time by assigning to it; it starts at
    // kStartTime.
    dependencies.clock = [this] { return now; };
    dependencies.address = QHostAddress(QHostAddress::LocalHost);
    // Port 0 lets the system choose a free port; `port()` reports the one actually bound.
    dependencies.port = options.port;
    dependencies.transfers = _transfers.get();
    dependencies.storage = _storage.get();
    dependencies.tempFolder = _tempFolder;
    dependencies.cloudWriteTimeout = options.cloudWriteTimeout;
    _service = std::make_unique<HttpServerService>(std::move(dependencies));
}

ServiceHarness::~ServiceHarness()
{
    // After `destroyService` the pointer is null and there is nothing left to stop.
    if (_service)
        await(_service->stop());
}

void ServiceHarness::start()
{
    await(_service->start());
    // The purge of the start, which goes on after it.
    await(_service->purged());
}

QString ServiceHarness::storageFolder() const { return QDir(documentsFolder()).filePath("survys"); }

QString ServiceHarness::databasePath() const { return UploadSessionStore::databasePath(documentsFolder()); }

}  // namespace testing_support
