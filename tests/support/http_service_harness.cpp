#include "tests/support/http_service_harness.h"

#include "platform/cloud/cloud_error.h"
#include "tests/support/await.h"

#include <QDir>

namespace testing_support {

namespace {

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
    : m_tempFolder(options.tempFolder.isEmpty() ? m_home.filePath("tmp") : options.tempFolder),
      m_preferences(std::make_unique<platform::SettingsPreferences>(m_home.filePath("preferences.ini"))),
      m_transfers(std::make_unique<TransferManager>()),
      m_storage(std::make_unique<StorageSettingsService>(*m_preferences, documentsFolder(), m_launcher))
{
    QDir().mkpath(m_tempFolder);
    if (options.withCloudApp) {
        auto auth = std::make_unique<FakeAccountClient>();
        m_auth = auth.get();
        auto database = std::make_unique<RecordingDatabase>();
        m_database = database.get();
        m_cloudApp = makeCloudApp(std::move(auth), std::move(database));
    }
    HttpServerService::Dependencies dependencies;
    dependencies.preferences = m_preferences.get();
    dependencies.cloudApp = [this]() -> cloud::CloudApp & {
        if (!m_cloudApp)
            throw cloud::CloudError(cloud::kCorePlugin, QStringLiteral("no-app"),
                                    QStringLiteral("No Firebase App '[DEFAULT]' has been created"));
        return *m_cloudApp;
    };
    dependencies.documentsFolder = documentsFolder();
    dependencies.clock = [this] { return now; };
    dependencies.address = QHostAddress(QHostAddress::LocalHost);
    dependencies.port = options.port;
    dependencies.transfers = m_transfers.get();
    dependencies.storage = m_storage.get();
    dependencies.tempFolder = m_tempFolder;
    dependencies.cloudWriteTimeout = options.cloudWriteTimeout;
    m_service = std::make_unique<HttpServerService>(std::move(dependencies));
}

ServiceHarness::~ServiceHarness()
{
    await(m_service->stop());
}

void ServiceHarness::start() { await(m_service->start()); }

QString ServiceHarness::storageFolder() const { return QDir(documentsFolder()).filePath("survys"); }

QString ServiceHarness::databasePath() const { return UploadSessionStore::databasePath(documentsFolder()); }

}  // namespace testing_support
