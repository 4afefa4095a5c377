// The companion's upload server alone: HttpServerService on 127.0.0.1:PORT, paired with UID and signed in
// to the local cloud as that account (as a paired PC is), with the preferences, Documents, temporary folder
// and local cloud of its HOME and XDG folders. The server process of the upload end-to-end test, which stops
// and starts it; the upload benchmarks start it once to sign the bench account in before the real program.
//
//   bench_upload_server PORT UID

#include "app/core/services/http_server_service.h"
#include "platform/folders.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/settings_preferences.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

// Fire and forget: a server that cannot start ends the program.
QCoro::Task<void> startServer(HttpServerService *service, QString uid)
{
    try {
        cloud::AccountClient &accounts = cloud::CloudApp::defaultApp().auth();
        if (const auto account = accounts.currentAccount(); !account || account->uid != uid) {
            const local_cloud::LocalCloudAdmin admin{local_cloud::CloudFolder(local_cloud::defaultCloudFolder())};
            auto signedIn = accounts.signInWithCustomToken(admin.mintCustomToken(uid));
            co_await signedIn;
        }
        co_await service->start();
    } catch (const std::exception &error) {
        std::fprintf(stderr, "bench_upload_server: %s\n", error.what());
        QCoreApplication::exit(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    bool portOk = false;
    const uint port = args.size() == 3 ? args[1].toUInt(&portOk) : 0;
    if (!portOk || port > 65535 || args[2].isEmpty()) {
        std::fprintf(stderr, "usage: bench_upload_server PORT UID\n");
        return 2;
    }

    local_cloud::initializeDefaultCloudApp();
    HttpServerService::Dependencies dependencies;
    dependencies.preferences = &platform::SettingsPreferences::shared();
    dependencies.documentsFolder = platform::documentsFolder();
    dependencies.address = QHostAddress(QHostAddress::LocalHost);
    dependencies.port = quint16(port);
    HttpServerService service(std::move(dependencies));
    service.setPairedUid(args[2]);
    QTimer::singleShot(0, [&service, uid = args[2]] { startServer(&service, uid); });
    return app.exec();
}
