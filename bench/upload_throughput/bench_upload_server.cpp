// The server side of the upload benchmark: HttpServerService on 127.0.0.1:PORT, paired with UID, with the
// preferences, Documents and temporary folder of its HOME, and a cloud whose database takes the
// completion's write at once, so that only the upload road is measured.
//
//   bench_upload_server PORT UID

#include "app/services/http_server_service.h"
#include "platform/cloud/cloud_error.h"
#include "platform/folders.h"
#include "platform/settings_preferences.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

namespace {

cloud::CloudError notInThisBench()
{
    return cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("unimplemented"),
                             QStringLiteral("not used by the upload benchmark"));
}

class AcceptingDatabase final : public cloud::CloudDatabase {
public:
    cloud::DatabaseSettings settings() const override { return {}; }
    void setSettings(const cloud::DatabaseSettings &) override {}
    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &) override
    {
        throw notInThisBench();
        co_return {};
    }
    QCoro::Task<void> setDocument(const QString &, const cloud::Map &, cloud::WriteMode) override { co_return; }
    QString newDocumentId(const QString &) override { return QStringLiteral("bench-document-%1").arg(++m_ids); }
    QCoro::Task<QString> addDocument(const QString &, const cloud::Map &) override
    {
        throw notInThisBench();
        co_return {};
    }
    QCoro::Task<void> deleteDocument(const QString &) override
    {
        throw notInThisBench();
        co_return;
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &) override
    {
        throw notInThisBench();
        co_return {};
    }
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &, DocumentCallback,
                                                                ErrorCallback) override
    {
        throw notInThisBench();
    }
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &, QueryCallback,
                                                             ErrorCallback) override
    {
        throw notInThisBench();
    }

private:
    int m_ids = 0;
};

class NoAccount final : public cloud::AccountClient {
public:
    QCoro::Task<cloud::Account> signInWithCustomToken(const QString &) override
    {
        throw notInThisBench();
        co_return {};
    }
    std::optional<cloud::Account> currentAccount() const override { return std::nullopt; }
    QCoro::Task<void> signOut() override { co_return; }
};

class NoFunctions final : public cloud::CloudFunctions {
public:
    QCoro::Task<cloud::Value> call(const QString &, const cloud::Map &, std::chrono::milliseconds) override
    {
        throw notInThisBench();
        co_return {};
    }
};

// Fire and forget: a server that cannot start ends the program.
QCoro::Task<void> startServer(HttpServerService *service)
{
    try {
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

    cloud::CloudApp::setDefault(std::make_unique<cloud::CloudApp>(cloud::CloudOptions{}, std::make_unique<NoAccount>(),
                                                                  std::make_unique<AcceptingDatabase>(),
                                                                  std::make_unique<NoFunctions>()));
    HttpServerService::Dependencies dependencies;
    dependencies.preferences = &platform::SettingsPreferences::shared();
    dependencies.documentsFolder = platform::documentsFolder();
    dependencies.address = QHostAddress(QHostAddress::LocalHost);
    dependencies.port = quint16(port);
    HttpServerService service(std::move(dependencies));
    service.setPairedUid(args[2]);
    QTimer::singleShot(0, [&service] { startServer(&service); });
    return app.exec();
}
