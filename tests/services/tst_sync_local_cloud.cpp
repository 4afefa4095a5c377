// The cloud catch-up and presence against the local cloud (real documents, accounts, rules and functions),
// with downloads from the local object store or from the test's own HTTP server.
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "app/core/services/transfer_manager.h"
#include "app/core/services/upload_session_store.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/local_cloud/local_cloud_app.h"
#include "platform/local_cloud/local_cloud_functions.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/captured_output.h"
#include "tests/support/files.h"
#include "tests/support/recording_launcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <qcoro/qcorosignal.h>

using testing_support::await;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;
using testing_support::CapturedOutput;
using testing_support::readFile;
using testing_support::writeFile;

// Holds downloads in GatedDownloadClient until opened() is emitted, so a test can release all of
// them at once.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

namespace {

// Collection path of u1's file documents; put() appends a document id to it.
const QString kFiles = QStringLiteral("user_uploads/u1/files/");

// The file's inode, or 0 when there is none.
ino_t inodeOf(const QString &path)
{
    // Zero-initialised; a failed stat returns 0, so a missing file compares as 0 before and after
    // a pass.
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Downloads as usual; notes how many had started when the loop first got a turn after the first one.
class CountingDownloadClient : public platform::HttpDownloadClient {
public:
    // Only the first call posts the zero timer. When the loop next runs, it records how many
    // downloads had started by then; 20 would mean the whole batch started in one turn.
    QCoro::Task<void> download(QUrl url, QString filePath, Progress onProgress = {}) override
    {
        if (started++ == 0)
            QTimer::singleShot(0, [this] { startedBeforeTheLoopGotATurn = started; });
        return platform::HttpDownloadClient::download(std::move(url), std::move(filePath), std::move(onProgress));
    }

    int started = 0;
    int startedBeforeTheLoopGotATurn = 0;
};

// Downloads as usual, then waits at the gate.
class GatedDownloadClient : public platform::HttpDownloadClient {
public:
    explicit GatedDownloadClient(Gate &gate) : gate(gate) {}

    QCoro::Task<void> download(QUrl url, QString filePath, Progress onProgress = {}) override
    {
        // The transfer finishes first, then the download waits at the gate, so every download is
        // complete and resumes from the same emit.
        co_await platform::HttpDownloadClient::download(std::move(url), std::move(filePath), std::move(onProgress));
        ++atTheGate;
        co_await qCoro(&gate, &Gate::opened);
    }

    Gate &gate;
    int atTheGate = 0;
};

// Reply for the confirmDownload handler; the test counts calls instead of running the real
// function.
QCoro::Task<cloud::Value> confirmation()
{
    cloud::Map answer;
    answer.insert("success", true);
    co_return answer;
}
}  // namespace

class SyncLocalCloudTest : public QObject {
    Q_OBJECT
private slots:
    // Each test gets a fresh temporary root, local cloud and services, and is signed in as u1 with
    // a token minted by the admin. Reassigning the pointers here destroys the previous test's
    // objects.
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
        // The network lambda reports one interface address, which the presence test expects as
        // desktop_ip.
        sync = std::make_unique<DesktopSyncService>(
            [this]() -> cloud::CloudApp & { return *cloudApp; }, *preferences, *storage, *transfers,
            [] { return QList<NetworkInterfaceAddresses>{{"eth0", {QHostAddress("192.168.1.20")}}}; });
    }

    void cleanup()
    {
        // Waits until every download has finished, so none outlives the sync service it belongs
        // to.
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        sync.reset();
    }

    void downloadsFromTheObjectStoreAndConfirms()
    {
        writeFile(root + "/phone/clip.mp4", QByteArray(200000, 'c'));
        admin->objects().put("u1/S1/clip.mp4", root + "/phone/clip.mp4");
        // With folderName set, the file lands in that folder instead of a folder named after
        // surveyId.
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
        // Throws std::bad_cast unless the app's functions are the local implementation, whose
        // handlers can be replaced.
        auto &functions = dynamic_cast<local_cloud::LocalCloudFunctions &>(cloudApp->functions());
        int calls = 0;
        // Each call gets its own address: the first URL answers 403 and the second serves the
        // bytes. Two calls therefore show that a fresh address was requested after the refusal.
        functions.setHandler("generateR2DownloadUrl", [this, &calls](const QString &, const cloud::Map &data) {
            return addressOnServer(data.value("key").toString(), ++calls);
        });
        server->setRoute("/objects/k1?n=1", CannedResponse{.status = 403, .body = "expired"});
        server->setRoute("/objects/k1?n=2", CannedResponse{.body = "photo bytes"});
        put(kFiles + "f1", {{"status", "uploaded"}, {"s3Key", "k1"}, {"fileName", "a.jpg"}, {"surveyId", "S1"}});

        runPass();

        QCOMPARE(calls, 2);
        // Without folderName the file goes into the survey's folder.
        QCOMPARE(readFile(media + "/S1/a.jpg"), QByteArray("photo bytes"));
        const cloud::DocumentSnapshot document = await(admin->database().getDocument(kFiles + "f1"));
        QCOMPARE(document.fields.value("status"), cloud::Value("downloaded"));
    }

    // The upload server's session database lies in the default storage folder. A cloud file that names it, or
    // one of its companion files, in whatever way is not downloaded over it: the download fails, the document
    // stays as it is. A file of that name in a survey folder is the user's and arrives.
    void theSessionDatabaseIsNeverDownloadedOver_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("folderName");  // empty: absent
        // When true, storage is pointed at Documents, so the folder name "survys" leads into the
        // default folder where the database lies.
        QTest::addColumn<bool>("storageIsDocuments");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the database") << "upload_sessions.db" << "" << false << true;
        QTest::newRow("its log") << "upload_sessions.db-wal" << "" << false << true;
        QTest::newRow("its shared memory") << "upload_sessions.db-shm" << "" << false << true;
        QTest::newRow("its rollback journal") << "upload_sessions.db-journal" << "" << false << true;
        QTest::newRow("the database through a folder field") << "upload_sessions.db" << "survys" << true << true;
        // Refused wherever it would land: the names belong to the database alone.
        QTest::newRow("a survey's file of that name") << "upload_sessions.db" << "S1" << false << true;
        QTest::newRow("a survey folder of the journal's name") << "a.jpg" << "upload_sessions.db-journal" << false << true;
        QTest::newRow("a file of an unrelated name") << "small.jpg" << "S1" << false << false;
    }

    void theSessionDatabaseIsNeverDownloadedOver()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, folderName);
        QFETCH(bool, storageIsDocuments);
        QFETCH(bool, refused);
        // The database sits in the default media folder under the given Documents path, as 461
        // checks.
        const QString database = UploadSessionStore::databasePath(root + "/Documents");
        QCOMPARE(database, media + "/upload_sessions.db");
        QVERIFY(QDir().mkpath(media));
        // Opening the store and inserting a session makes the database and its -wal file exist;
        // 475 checks both. The -shm and -journal names may be absent (inode 0) and must stay that
        // way.
        std::shared_ptr<UploadSessionStore> store = await(UploadSessionStore::open(database));
        UploadSession session;
        session.uploadId = "s1";
        session.fileName = "a.jpg";
        session.filePath = root + "/a.part";
        await(store->insert(session));
        QStringList ownFiles;
        QList<ino_t> inodes;
        for (const char *suffix : {"", "-wal", "-shm", "-journal"}) {
            ownFiles << database + suffix;
            inodes << inodeOf(database + suffix);
        }
        QVERIFY(inodes[0] != 0 && inodes[1] != 0);
        if (storageIsDocuments)
            await(storage->setMediaDirectory(root + "/Documents"));

        writeFile(root + "/phone/small.jpg", QByteArray(123456, 'p'));
        admin->objects().put("u1/small.jpg", root + "/phone/small.jpg");
        cloud::Map document{{"status", "uploaded"}, {"s3Key", "u1/small.jpg"}, {"fileName", fileName}};
        if (!folderName.isEmpty())
            document.insert("folderName", folderName);
        put(kFiles + "f1", document);

        // Collects the output so a refused download's error message can be checked.
        CapturedOutput output;
        runPass();

        // Each of the four names keeps its inode, including absent ones staying absent.
        for (int i = 0; i < ownFiles.size(); ++i)
            QVERIFY2(inodeOf(ownFiles[i]) == inodes[i], qPrintable(ownFiles[i]));
        // The inserted session can still be read, so the database content survived the pass.
        QVERIFY(await(store->find("s1")).has_value());
        const QString status = await(admin->database().getDocument(kFiles + "f1")).fields.value("status").toString();
        if (refused) {
            QCOMPARE(status, QStringLiteral("uploaded"));
            QVERIFY2(output.text().contains("Download error: "), qPrintable(output.text()));
            // A folder name that copies a database name must not be created as a folder.
            if (folderName.startsWith("upload_sessions"))
                QVERIFY(!QFileInfo::exists(media + "/" + folderName));
            QVERIFY(transfers->currentRecent().isEmpty());
        } else {
            QCOMPARE(status, QStringLiteral("downloaded"));
            // The unrelated row arrives at media/S1/small.jpg.
            QCOMPARE(readFile(media + "/" + folderName + "/" + fileName), QByteArray(123456, 'p'));
        }
    }

    // A pass that started a whole batch of downloads in one turn of the loop would keep the upload server
    // waiting for all of them: a zero timer posted when the first download starts fires before the last.
    void passGivesTheLoopTurnsBetweenDownloads()
    {
        // This local constant shadows the collection path, which is why ::kFiles is used below.
        constexpr int kFiles = 20;
        writeFile(root + "/phone/p.jpg", "p");
        for (int i = 0; i < kFiles; ++i) {
            admin->objects().put(QStringLiteral("u1/S1/p%1.jpg").arg(i), root + "/phone/p.jpg");
            put(::kFiles + QStringLiteral("f%1").arg(i), {{"status", "uploaded"},
                                                         {"s3Key", QStringLiteral("u1/S1/p%1.jpg").arg(i)},
                                                         {"fileName", QStringLiteral("p%1.jpg").arg(i)},
                                                         {"surveyId", "S1"}});
        }
        auto client = std::make_unique<CountingDownloadClient>();
        // Keeps a reference before ownership moves into the service.
        CountingDownloadClient &downloads = *client;
        // Replaces the service built in init with one that uses the counting client.
        sync = std::make_unique<DesktopSyncService>(
            [this]() -> cloud::CloudApp & { return *cloudApp; }, *preferences, *storage, *transfers,
            [] { return QList<NetworkInterfaceAddresses>{}; }, std::move(client));

        runPass();

        QCOMPARE(downloads.started, kFiles);
        // Above zero means the timer fired during the pass; below the batch size means the pass
        // yielded before starting every download.
        QVERIFY(downloads.startedBeforeTheLoopGotATurn > 0);
        QVERIFY2(downloads.startedBeforeTheLoopGotATurn < kFiles,
                 "every download of the batch started before the loop got a turn");
        QCOMPARE(transfers->currentRecent().size(), kFiles);
    }

    // Downloads whose waits end in the same turn (a catch-up's small files come back together) must not all go on
    // in that turn, nor in turns that hold back the loop's timers: a zero timer started as they resume fires before
    // most of them reached their next step.
    void downloadsThatResumeTogetherGoOnOverSeveralTurns()
    {
        // A multiple of the service's per-turn step limit, so resuming every download needs
        // several turns.
        constexpr int kFiles = 4 * DesktopSyncService::kDownloadStepsPerTurn;
        writeFile(root + "/phone/p.jpg", "p");
        for (int i = 0; i < kFiles; ++i) {
            admin->objects().put(QStringLiteral("u1/S1/p%1.jpg").arg(i), root + "/phone/p.jpg");
            put(::kFiles + QStringLiteral("f%1").arg(i), {{"status", "uploaded"},
                                                         {"s3Key", QStringLiteral("u1/S1/p%1.jpg").arg(i)},
                                                         {"fileName", QStringLiteral("p%1.jpg").arg(i)},
                                                         {"surveyId", "S1"}});
        }
        int confirmed = 0;
        auto &functions = dynamic_cast<local_cloud::LocalCloudFunctions &>(cloudApp->functions());
        // Counts confirmations to see how far the downloads had got when the timer fired.
        functions.setHandler("confirmDownload", [&confirmed](const QString &, const cloud::Map &) {
            ++confirmed;
            return confirmation();
        });
        Gate gate;
        auto client = std::make_unique<GatedDownloadClient>(gate);
        GatedDownloadClient &downloads = *client;
        sync = std::make_unique<DesktopSyncService>(
            [this]() -> cloud::CloudApp & { return *cloudApp; }, *preferences, *storage, *transfers,
            [] { return QList<NetworkInterfaceAddresses>{}; }, std::move(client));

        // The catch-up returns while downloads are still running; the wait below holds until all
        // of them are at the gate.
        await(sync->catchUpPendingFiles("u1"));
        QTRY_COMPARE(downloads.atTheGate, kFiles);
        int confirmedWhenTheTimerFired = -1;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, this, [&] { confirmedWhenTheTimerFired = confirmed; });
        emit gate.opened();
        // The timer is started right after the gate opens. If every download reached its
        // confirmation before the loop ran the timer, the recorded count would equal kFiles.
        timer.start(0);

        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        QVERIFY(confirmedWhenTheTimerFired >= 0);
        QVERIFY2(confirmedWhenTheTimerFired < kFiles, "every download went on before the timer fired");
        QCOMPARE(confirmed, kFiles);
        QCOMPARE(transfers->currentRecent().size(), kFiles);
        QCOMPARE(readFile(media + "/S1/p0.jpg"), QByteArray("p"));
    }

    void deletedDocumentsRemoveCopiesAndDocuments()
    {
        writeFile(media + "/S1/a.jpg", "a");
        // d1 names an existing copy, and its copy and document must both go.
        put(kFiles + "d1", {{"status", "deleted"}, {"fileName", "a.jpg"}, {"surveyId", "S1"}});
        // This name points outside the media folder; the test checks only that the document is
        // removed.
        put(kFiles + "d2", {{"status", "deleted"}, {"fileName", "../a.jpg"}});

        runPass();

        QVERIFY(!QFile::exists(media + "/S1/a.jpg"));
        QVERIFY(!await(admin->database().getDocument(kFiles + "d1")).exists);
        QVERIFY(!await(admin->database().getDocument(kFiles + "d2")).exists);
    }

    void presenceOnTheUserDocument()
    {
        // A paired account makes initialize() write presence fields on that user's document.
        preferences->setString("paired_uid", "u1");
        put("users/u1", {{"displayName", "Ravi"}, {"desktop_status", "offline"}});

        await(sync->initialize());

        cloud::Map user = await(admin->database().getDocument("users/u1")).fields;
        // Presence fields are merged in, and existing fields such as displayName stay.
        QCOMPARE(user.value("displayName"), cloud::Value("Ravi"));
        QCOMPARE(user.value("desktop_status"), cloud::Value("online"));
        QCOMPARE(user.value("desktop_ip"), cloud::Value("192.168.1.20"));
        QCOMPARE(user.value("desktop_port"), cloud::Value(3511));
        QVERIFY(user.value("desktop_last_seen").isTimestamp());
        const cloud::Timestamp started = user.value("desktop_last_seen").toTimestamp();

        // Waits until the clock has moved, so the timestamp written at stop is strictly later.
        QTRY_VERIFY(cloud::Timestamp::now() > started);  // the next write's time differs
        sync->stop();
        QTRY_COMPARE(await(admin->database().getDocument("users/u1")).fields.value("desktop_status"),
                     cloud::Value("offline"));
        user = await(admin->database().getDocument("users/u1")).fields;
        QVERIFY(user.value("desktop_last_seen").toTimestamp() > started);
        // Going offline keeps the last address on the document.
        QCOMPARE(user.value("desktop_ip"), cloud::Value("192.168.1.20"));
    }

    void anotherAccountsDataIsRefusedQuietly()
    {
        // Paired with u2 while signed in as u1, so reads and writes for u2 are refused.
        preferences->setString("paired_uid", "u2");
        put("users/u2", {{"desktop_status", "offline"}});
        put("user_uploads/u2/files/f1", {{"status", "deleted"}, {"fileName", "x.jpg"}});
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);

        await(sync->initialize());

        // Two status emissions, ending idle, with u2's documents left as they were.
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.last().first().toString(), DesktopSyncService::kStatusIdle);
        QCOMPARE(await(admin->database().getDocument("users/u2")).fields.value("desktop_status"),
                 cloud::Value("offline"));
        QVERIFY(await(admin->database().getDocument("user_uploads/u2/files/f1")).exists);
        sync->stop();
    }

private:
    // Builds a URL on the canned server, including the call number, so each call can be given its
    // own route.
    QCoro::Task<cloud::Value> addressOnServer(QString key, int call)
    {
        cloud::Map answer;
        answer.insert("url", server->url(QStringLiteral("/objects/%1?n=%2").arg(key).arg(call)).toString());
        co_return answer;
    }

    // Writes through the admin, bypassing the rules that apply to the signed-in app.
    void put(const QString &path, const cloud::Map &fields) { await(admin->database().setDocument(path, fields)); }

    // One catch-up, then a wait until every download it started has finished.
    void runPass()
    {
        await(sync->catchUpPendingFiles("u1"));
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
    }

    // Members are destroyed in reverse order, so sync goes before the services it references and
    // the temporary directory goes last.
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
