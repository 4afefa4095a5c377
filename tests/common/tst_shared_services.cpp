/*
 * Tests two shared services against small test clients: FirestoreService must switch on offline
 * persistence with an unlimited cache through the database settings, and must finish without
 * throwing when the database refuses new settings. AuthService's current user must follow the
 * account client, changing as soon as the client's account is set or signed out.
 */
#include "app/core/quellaborne_common/services/auth_service.h"
#include "app/core/quellaborne_common/services/firestore_service.h"
#include "platform/cloud/cloud_error.h"
#include "tests/support/await.h"
#include "tests/support/fake_cloud.h"

#include <QtTest>

using testing_support::await;

namespace {

// A database client whose settings call can be told to refuse.
class SettingsOnlyDatabase final : public cloud::CloudDatabase {
public:
    // When set, setSettings throws a failed-precondition CloudError and leaves current as it was.
    bool refuse = false;
    cloud::DatabaseSettings current;

    cloud::DatabaseSettings settings() const override { return current; }
    void setSettings(const cloud::DatabaseSettings &s) override
    {
        if (refuse)
            throw cloud::CloudError(cloud::kDatabasePlugin, "failed-precondition", "settings are frozen");
        current = s;
    }
    // The data operations do nothing and return empty results, since these tests only use
    // settings.
    QCoro::Task<cloud::DocumentSnapshot> getDocument(const QString &) override { co_return {}; }
    QCoro::Task<void> setDocument(const QString &, const cloud::Map &, cloud::WriteMode) override { co_return; }
    QString newDocumentId(const QString &) override { return {}; }
    QCoro::Task<QString> addDocument(const QString &, const cloud::Map &) override { co_return {}; }
    QCoro::Task<void> deleteDocument(const QString &) override { co_return; }
    QCoro::Task<cloud::QuerySnapshot> getQuery(const cloud::Query &) override { co_return {}; }
    std::unique_ptr<cloud::ListenerRegistration> listenDocument(const QString &, DocumentCallback, ErrorCallback) override
    {
        return nullptr;
    }
    std::unique_ptr<cloud::ListenerRegistration> listenQuery(const cloud::Query &, QueryCallback, ErrorCallback) override
    {
        return nullptr;
    }
};

}  // namespace

class SharedServicesTest : public QObject {
    Q_OBJECT
private slots:
    void offlinePersistenceIsUnlimited()
    {
        SettingsOnlyDatabase db;
        db.current.cacheSizeBytes = 1234;
        // Starting from a finite cache size of 1234 shows the service overwrites the size instead
        // of keeping the old one.
        await(FirestoreService(db).enableOfflinePersistence());
        QVERIFY(db.current.persistenceEnabled);
        QCOMPARE(db.current.cacheSizeBytes, cloud::DatabaseSettings::kUnlimitedCache);
    }

    void refusedSettingsCompleteNormally()
    {
        SettingsOnlyDatabase db;
        db.refuse = true;
        // The await returns without an exception, so the refusal was absorbed, and persistence
        // stays off because the settings were never stored.
        await(FirestoreService(db).enableOfflinePersistence());
        QVERIFY(!db.current.persistenceEnabled);
    }

    void currentUserFollowsTheClient()
    {
        testing_support::FakeAccountClient client;
        AuthService service(client);
        // The service keeps no copy of the account: changing client.current, or signing out
        // through the client, shows on the next currentUser call.
        QCOMPARE(service.currentUser(), std::nullopt);
        client.current = cloud::Account{"u1", QString("a@b.in"), std::nullopt, std::nullopt};
        QCOMPARE(service.currentUser()->uid, QStringLiteral("u1"));
        await(client.signOut());
        QCOMPARE(service.currentUser(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SharedServicesTest)
#include "tst_shared_services.moc"
