#include "tests/support/fake_cloud.h"

#include "platform/cloud/cloud_error.h"

namespace testing_support {

namespace {

cloud::CloudError unavailable(const QString &plugin)
{
    return cloud::CloudError(plugin, QStringLiteral("unavailable"), QStringLiteral("not available in this test"));
}

class RefusingDatabase final : public cloud::CloudDatabase {
public:
    cloud::DatabaseSettings settings() const override { return {}; }
    void setSettings(const cloud::DatabaseSettings &) override { throw unavailable(cloud::kDatabasePlugin); }
    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return {};
    }
    QCoro::Task<void> setDocument(const QString &, const cloud::Map &, cloud::WriteMode) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return;
    }
    QString newDocumentId(const QString &) override { return QStringLiteral("generated-id-000000000"); }
    QCoro::Task<QString> addDocument(const QString &, const cloud::Map &) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return {};
    }
    QCoro::Task<void> deleteDocument(const QString &) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return;
    }
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return {};
    }
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &, DocumentCallback, ErrorCallback) override
    {
        throw unavailable(cloud::kDatabasePlugin);
    }
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &, QueryCallback, ErrorCallback) override
    {
        throw unavailable(cloud::kDatabasePlugin);
    }
};

class RefusingFunctions final : public cloud::CloudFunctions {
public:
    QCoro::Task<cloud::Value> call(const QString &, const cloud::Map &, std::chrono::milliseconds) override
    {
        throw unavailable(cloud::kFunctionsPlugin);
        co_return {};
    }
};

}  // namespace

QCoro::Task<cloud::Account> FakeAccountClient::signInWithCustomToken(const QString &token)
{
    ++signInCalls;
    const auto found = accountsByToken.constFind(token);
    if (found == accountsByToken.constEnd()) {
        QString message = QStringLiteral("The custom token format is incorrect. Please check the documentation.");
        if (quoteTokenInErrors)
            message += QStringLiteral(" Token: ") + token;
        throw cloud::CloudError(cloud::kAuthPlugin, QStringLiteral("invalid-custom-token"), message);
    }
    current = *found;
    emit authStateChanged(current);
    co_return *found;
}

QCoro::Task<void> FakeAccountClient::signOut()
{
    current.reset();
    emit authStateChanged(current);
    co_return;
}

std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth)
{
    return std::make_unique<cloud::CloudApp>(cloud::CloudOptions{}, std::move(auth),
                                             std::make_unique<RefusingDatabase>(),
                                             std::make_unique<RefusingFunctions>());
}

}  // namespace testing_support
