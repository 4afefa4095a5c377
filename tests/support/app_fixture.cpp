#include "tests/support/app_fixture.h"

#include "platform/cloud/account_client.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "tests/support/await.h"

#include "app/core/screens/navigator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <stdexcept>

namespace testing_support {

namespace {

// How long the event loop must stay idle before a fixture's parts may go, and the most it waits for that.
constexpr qint64 kQuietMs = 100;
constexpr qint64 kSettleLimitMs = 3'000;

// Takes the place of the last screen, so that it is torn down before the parts it uses.
class ClosedScreen : public app::ScreenState {
public:
    using ScreenState::ScreenState;
    QString viewName() const override { return {}; }
};

// Screens and services leave work that nobody awaits (cloud writes, catch-up passes); in the program those
// parts live until the process ends. Here the work is given time to end while they still exist.
void settle()
{
    QEventLoop loop;
    QElapsedTimer total;
    QElapsedTimer quiet;
    total.start();
    quiet.start();
    while (quiet.elapsed() < kQuietMs && total.elapsed() < kSettleLimitMs) {
        if (loop.processEvents(QEventLoop::AllEvents))
            quiet.restart();
        else
            QThread::msleep(1);
    }
}

}  // namespace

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

app::ReachabilityTarget loopbackReachability(quint16 port, const QString &hostName)
{
    app::ReachabilityTarget target;
    target.resolverAddress = QHostAddress(QHostAddress::LocalHost);
    target.resolverPort = port;
    target.resolverHostName = hostName;
    return target;
}

AppFixture::AppFixture(app::ScreenTimings timings, app::ReachabilityTarget reachability)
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
    settings.networkInterfaces = [this] { return interfaces ? *interfaces : systemNetworkInterfaces(); };
    settings.filePicker = &filePicker;
    settings.reachability = std::move(reachability);
    settings.folderPicker = &folderPicker;
    appContext = std::make_unique<app::AppContext>(std::move(settings));
}

AppFixture::~AppFixture()
{
    // Screens are torn down before the parts they use, and their fire-and-forget work is given time to end.
    if (appContext)
        appContext->navigator().replaceWith<ClosedScreen>(*appContext);
    settle();
    // The screens' cloud work (a teardown's deletion, say) must end before the cloud app goes. The database runs
    // its calls in order, so once a last read has ended, every earlier call has too; their callers may still wait
    // in the event queue for that news.
    appContext.reset();
    if (!cloudApp)
        return;
    try {
        await(cloudApp->database().getDocument(QStringLiteral("config/settled")));
    } catch (const std::exception &) {
    }
    QCoreApplication::sendPostedEvents();
}

void AppFixture::signIn(const QString &uid)
{
    await(cloudApp->auth().signInWithCustomToken(admin.mintCustomToken(uid)));
}

}  // namespace testing_support
