/*
 * Provides cloud client fakes for tests: a refusing database, a refusing functions client, an
 * account client keyed by custom token, and a database that records writes and deletes and answers
 * them as the test sets. makeCloudApp assembles a CloudApp from these pieces, with the refusing
 * functions client always and the refusing database unless the test passes one. Refusals throw a
 * CloudError with the code "unavailable".
 */
#include "tests/support/fake_cloud.h"

#include "platform/cloud/cloud_error.h"

#include <qcoro/qcorosignal.h>

namespace testing_support {

namespace {

// Every refusal shares this error, so tests can match on the plugin name and the "unavailable"
// code.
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
        // Throwing inside the coroutine body stores the error in the task, so it surfaces at
        // co_await rather than at the call; the co_return after it is what makes the function a
        // coroutine.
        throw unavailable(cloud::kDatabasePlugin);
        co_return {};
    }
    QCoro::Task<void> setDocument(const QString &, const cloud::Map &, cloud::WriteMode) override
    {
        throw unavailable(cloud::kDatabasePlugin);
        co_return;
    }
    // Returns an id without failing, unlike the other calls.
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
        // listenDocument is not a coroutine, so this throw reaches the caller directly.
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
    // Counted before the lookup, so refused attempts count too.
    ++signInCalls;
    const auto found = accountsByToken.constFind(token);
    if (found == accountsByToken.constEnd()) {
        QString message = QStringLiteral("The custom token format is incorrect. Please check the documentation.");
        // With quoteTokenInErrors set, the token itself appears in the message after " Token: ".
        if (quoteTokenInErrors)
            message += QStringLiteral(" Token: ") + token;
        throw cloud::CloudError(cloud::kAuthPlugin, QStringLiteral("invalid-custom-token"), message);
    }
    // current is updated before authStateChanged fires, so a listener reading currentAccount sees
    // the new account.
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

// Emitting released on destruction lets a write parked in NeverAnswer resume and fail with
// "cancelled".
RecordingDatabase::~RecordingDatabase() { emit released(); }

void RecordingDatabase::setSettings(const cloud::DatabaseSettings &) { throw unavailable(cloud::kDatabasePlugin); }

QCoro::Task<cloud::DocumentSnapshot> RecordingDatabase::getDocument(const QString &)
{
    throw unavailable(cloud::kDatabasePlugin);
    co_return {};
}

QCoro::Task<void> RecordingDatabase::setDocument(const QString &path, const cloud::Map &fields, cloud::WriteMode mode)
{
    // The request is recorded before it is answered, so failed and unanswered writes appear in
    // writesAsked too.
    writesAsked.append({path, fields, mode});
    co_await answer();
}

QCoro::Task<void> RecordingDatabase::answer()
{
    // writes is read when the call starts, so changing it later does not affect a write that is
    // already parked.
    switch (writes) {
    case Writes::Accept:
        break;
    case Writes::Fail:
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("unavailable"),
                                QStringLiteral("The service is currently unavailable."));
    case Writes::NeverAnswer:
        // Parks the write until released fires, which the destructor emits.
        co_await qCoro(this, &RecordingDatabase::released);
        throw cloud::CloudError(cloud::kDatabasePlugin, QStringLiteral("cancelled"), QStringLiteral("released"));
    }
    co_return;
}

// The counter is shared across collections, so ids keep counting whatever collection path is
// given.
QString RecordingDatabase::newDocumentId(const QString &) { return QStringLiteral("generated-%1").arg(++generatedIds); }

QCoro::Task<QString> RecordingDatabase::addDocument(const QString &, const cloud::Map &)
{
    throw unavailable(cloud::kDatabasePlugin);
    co_return {};
}

QCoro::Task<void> RecordingDatabase::deleteDocument(const QString &path)
{
    deletesAsked.append(path);
    co_await answer();
}

QCoro::Task<cloud::QuerySnapshot> RecordingDatabase::getQuery(const cloud::Query &)
{
    throw unavailable(cloud::kDatabasePlugin);
    co_return {};
}

std::unique_ptr<cloud::ListenerRegistration> RecordingDatabase::listenDocument(const QString &, DocumentCallback,
                                                                               ErrorCallback)
{
    throw unavailable(cloud::kDatabasePlugin);
}

std::unique_ptr<cloud::ListenerRegistration> RecordingDatabase::listenQuery(const cloud::Query &, QueryCallback,
                                                                            ErrorCallback)
{
    throw unavailable(cloud::kDatabasePlugin);
}

std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth)
{
    // Only the account client is chosen here; the database refuses every call.
    return makeCloudApp(std::move(auth), std::make_unique<RefusingDatabase>());
}

std::unique_ptr<cloud::CloudApp> makeCloudApp(std::unique_ptr<cloud::AccountClient> auth,
                                              std::unique_ptr<cloud::CloudDatabase> database)
{
    return std::make_unique<cloud::CloudApp>(cloud::CloudOptions{}, std::move(auth), std::move(database),
                                             std::make_unique<RefusingFunctions>());
}

}  // namespace testing_support
