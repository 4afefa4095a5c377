#include "tests/support/http_service_harness.h"

#include "platform/cloud/cloud_error.h"
#include "tests/support/await.h"

namespace testing_support {

ServiceHarness::ServiceHarness(bool withCloudApp, quint16 port)
    : m_preferences(std::make_unique<platform::SettingsPreferences>(m_home.filePath("preferences.ini")))
{
    if (withCloudApp) {
        auto auth = std::make_unique<FakeAccountClient>();
        m_auth = auth.get();
        m_cloudApp = makeCloudApp(std::move(auth));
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
    dependencies.port = port;
    m_service = std::make_unique<HttpServerService>(std::move(dependencies));
}

ServiceHarness::~ServiceHarness()
{
    await(m_service->stop());
}

void ServiceHarness::start() { await(m_service->start()); }

QString ServiceHarness::databasePath() const { return UploadSessionStore::databasePath(documentsFolder()); }

}  // namespace testing_support
