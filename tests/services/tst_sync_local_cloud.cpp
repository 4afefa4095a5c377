// The cloud catch-up and presence against the local cloud (real documents, accounts, rules and functions),
// with downloads from the local object store or from the test's own HTTP server.
#include "app/services/storage_settings_service.h"
#include "app/services/sync_service.h"
#include "app/services/transfer_manager.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/local_cloud/local_cloud_functions.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/files.h"
#include "tests/support/recording_launcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using testing_support::await;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

const QString kFiles = QStringLiteral("user_uploads/u1/files/");
}  // namespace

class SyncLocalCloudTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        root = tmp->path();
        media = root + "/Documents/survys";
        const QString cloudFolder = root + "/cloud";
        admin = std::make_unique<local_cloud::LocalCloudAdmin>(local_cloud::CloudFolder(cloudFolder));
        cloudApp = local_cloud::cloudAppFactory(cloudFolder)(local_cloud::builtInCloudOptions());
        await(cloudApp->auth().signInWithCustomToken(admin->mintCustomToken("u1")));

        server = std::make_unique<CannedHttpServer>();
        QVERIFY(server->start());
        preferences = std::make_unique<platform::SettingsPreferences>(root + "/prefs.ini");
        storage = std::make_unique<StorageSettingsService>(*preferences, root + "/Documents", launcher);
        transfers = std::make_unique<TransferManager>();
        sync = std::make_unique<DesktopSyncService>(
            [this]() -> cloud::CloudApp & { return *cloudApp; }, *preferences, *storage, *transfers,
            [] { return QList<NetworkInterfaceAddresses>{{"eth0", {QHostAddress("192.168.1.20")}}}; });
    }

    void cleanup()
    {
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        sync.reset();
    }

    void downloadsFromTheObjectStoreAndConfirms()
    {
        writeFile(root + "/phone/clip.mp4", QByteArray(200000, 'c'));
        admin->objects().put("u1/S1/clip.mp4", root + "/phone/clip.mp4");
        put(kFiles + "f1", {{"status", "uploaded"},
                            {"s3Key", "u1/S1/clip.mp4"},
                            {"fileName", "clip.mp4"},
                            {"surveyId", "S1"},
                            {"folderName", "MH12 AB 1234 - Ravi"}});

        runPass();

        QCOMPARE(readFile(media + "/MH12 AB 1234 - Ravi/clip.mp4"), QByteArray(200000, 'c'));
        const cloud::DocumentSnapshot document = await(admin->database().getDocument(kFiles + "f1"));
        QCOMPARE(document.fields.value("status"), cloud::Value("downloaded"));
        const TransferList recent = transfers->currentRecent();
        QCOMPARE(recent.size(), 1);
        QCOMPARE(recent.first()->savedPath, std::optional<QString>(media + "/MH12 AB 1234 - Ravi/clip.mp4"));
        QCOMPARE(recent.first()->totalBytes, qint64(200000));

        // Confirmed documents are not fetched again.
        runPass();
        QCOMPARE(transfers->currentRecent().size(), 1);
    }

    void freshAddressAfterARefusal()
    {
        auto &functions = dynamic_cast<local_cloud::LocalCloudFunctions &>(cloudApp->functions());
        int calls = 0;
        functions.setHandler("generateR2DownloadUrl", [this, &calls](const QString &, const cloud::Map &data) {
            return addressOnServer(data.value("key").toString(), ++calls);
        });
        server->setRoute("/objects/k1?n=1", CannedResponse{.status = 403, .body = "expired"});
        server->setRoute("/objects/k1?n=2", CannedResponse{.body = "photo bytes"});
        put(kFiles + "f1", {{"status", "uploaded"}, {"s3Key", "k1"}, {"fileName", "a.jpg"}, {"surveyId", "S1"}});

        runPass();

        QCOMPARE(calls, 2);
        QCOMPARE(readFile(media + "/S1/a.jpg"), QByteArray("photo bytes"));
        const cloud::DocumentSnapshot document = await(admin->database().getDocument(kFiles + "f1"));
        QCOMPARE(document.fields.value("status"), cloud::Value("downloaded"));
    }

    void deletedDocumentsRemoveCopiesAndDocuments()
    {
        writeFile(media + "/S1/a.jpg", "a");
        put(kFiles + "d1", {{"status", "deleted"}, {"fileName", "a.jpg"}, {"surveyId", "S1"}});
        put(kFiles + "d2", {{"status", "deleted"}, {"fileName", "../a.jpg"}});

        runPass();

        QVERIFY(!QFile::exists(media + "/S1/a.jpg"));
        QVERIFY(!await(admin->database().getDocument(kFiles + "d1")).exists);
        QVERIFY(!await(admin->database().getDocument(kFiles + "d2")).exists);
    }

    void presenceOnTheUserDocument()
    {
        preferences->setString("paired_uid", "u1");
        put("users/u1", {{"displayName", "Ravi"}, {"desktop_status", "offline"}});

        await(sync->initialize());

        cloud::Map user = await(admin->database().getDocument("users/u1")).fields;
        QCOMPARE(user.value("displayName"), cloud::Value("Ravi"));
        QCOMPARE(user.value("desktop_status"), cloud::Value("online"));
        QCOMPARE(user.value("desktop_ip"), cloud::Value("192.168.1.20"));
        QCOMPARE(user.value("desktop_port"), cloud::Value(3511));
        QVERIFY(user.value("desktop_last_seen").isTimestamp());
        const cloud::Timestamp started = user.value("desktop_last_seen").toTimestamp();

        QTRY_VERIFY(cloud::Timestamp::now() > started);  // the next write's time differs
        sync->stop();
        QTRY_COMPARE(await(admin->database().getDocument("users/u1")).fields.value("desktop_status"),
                     cloud::Value("offline"));
        user = await(admin->database().getDocument("users/u1")).fields;
        QVERIFY(user.value("desktop_last_seen").toTimestamp() > started);
        QCOMPARE(user.value("desktop_ip"), cloud::Value("192.168.1.20"));
    }

    void anotherAccountsDataIsRefusedQuietly()
    {
        preferences->setString("paired_uid", "u2");
        put("users/u2", {{"desktop_status", "offline"}});
        put("user_uploads/u2/files/f1", {{"status", "deleted"}, {"fileName", "x.jpg"}});
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);

        await(sync->initialize());

        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.last().first().toString(), DesktopSyncService::kStatusIdle);
        QCOMPARE(await(admin->database().getDocument("users/u2")).fields.value("desktop_status"),
                 cloud::Value("offline"));
        QVERIFY(await(admin->database().getDocument("user_uploads/u2/files/f1")).exists);
        sync->stop();
    }

private:
    QCoro::Task<cloud::Value> addressOnServer(QString key, int call)
    {
        cloud::Map answer;
        answer.insert("url", server->url(QStringLiteral("/objects/%1?n=%2").arg(key).arg(call)).toString());
        co_return answer;
    }

    void put(const QString &path, const cloud::Map &fields) { await(admin->database().setDocument(path, fields)); }

    void runPass()
    {
        await(sync->catchUpPendingFiles("u1"));
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
    }

    std::unique_ptr<QTemporaryDir> tmp;
    QString root;
    QString media;
    std::unique_ptr<local_cloud::LocalCloudAdmin> admin;
    std::unique_ptr<cloud::CloudApp> cloudApp;
    std::unique_ptr<CannedHttpServer> server;
    std::unique_ptr<platform::SettingsPreferences> preferences;
    testing_support::RecordingLauncher launcher;
    std::unique_ptr<StorageSettingsService> storage;
    std::unique_ptr<TransferManager> transfers;
    std::unique_ptr<DesktopSyncService> sync;
};

QTEST_GUILESS_MAIN(SyncLocalCloudTest)
#include "tst_sync_local_cloud.moc"
