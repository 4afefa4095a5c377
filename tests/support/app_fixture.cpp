#include "tests/support/app_fixture.h"

#include "platform/cloud/account_client.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "tests/support/await.h"

#include <QDir>
#include <stdexcept>

namespace testing_support {

app::ScreenTimings fastScreenTimings()
{
    using std::chrono::milliseconds;
    app::ScreenTimings timings;
    timings.splashDelay = milliseconds(20);
    timings.pairingPoll = milliseconds(50);
    timings.reachabilityPeriod = milliseconds(200);
    timings.reachabilityTimeout = milliseconds(100);
    timings.heartbeat = milliseconds(300);
    timings.signOutCloudTimeout = milliseconds(300);
    return timings;
}

AppFixture::AppFixture(app::ScreenTimings timings)
    : cloudFolder(dir.filePath(QStringLiteral("cloud"))), admin(cloudFolder),
      cloudApp(local_cloud::cloudAppFactory(cloudFolder.root())(local_cloud::builtInCloudOptions())),
      preferences(dir.filePath(QStringLiteral("preferences.ini")))
{
    app::AppContext::Settings settings;
    settings.preferences = &preferences;
    settings.cloudApp = [this]() -> cloud::CloudApp & {
        if (!cloudApp)
            throw std::runtime_error("no-app: the cloud app was never initialised");
        return *cloudApp;
    };
    settings.documentsFolder = documentsFolder();
    settings.tempFolder = dir.filePath(QStringLiteral("tmp"));
    // The system's temporary folder always exists.
    QDir().mkpath(settings.tempFolder);
    settings.launcher = &launcher;
    settings.autostart = &autostart;
    settings.dnsSd = &dnsSd;
    settings.serverAddress = QHostAddress(QHostAddress::LocalHost);
    settings.serverPort = 0;
    settings.update.runningVersion = QStringLiteral("1.0.0+1");
    settings.update.downloadFolder = dir.filePath(QStringLiteral("downloads"));
    settings.update.trustedPublicKey = installerSigner.publicKeyPem();
    settings.exitProcess = [this](int code) { exitRequests.append(code); };
    settings.timings = timings;
    settings.hostInfo = [this] { return hostInfo; };
    settings.folderPicker = &folderPicker;
    appContext = std::make_unique<app::AppContext>(std::move(settings));
}

AppFixture::~AppFixture() = default;

void AppFixture::signIn(const QString &uid)
{
    await(cloudApp->auth().signInWithCustomToken(admin.mintCustomToken(uid)));
}

}  // namespace testing_support
