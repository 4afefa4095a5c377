/*
 * Exercises DesktopSyncService against in-process doubles: a temporary folder tree, a canned HTTP
 * server, a settings file, and a CloudApp built from a fake account client, an in-memory database
 * and FunctionsDouble. init wires these up fresh for every test function and data row. Most tests
 * seed file documents under kFiles, give the server answers at /objects/<key>?n=<call>, and run
 * one catch-up pass through runPass. They then check the files below the media folder, the
 * recorded function calls, database writes, transfer records, status signals and console output.
 * cleanup releases any held answer and waits for in-flight downloads to end before the service is
 * destroyed.
 */
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "app/core/services/transfer_manager.h"
#include "platform/cloud/cloud_error.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"
#include "tests/support/fake_cloud.h"
#include "tests/support/files.h"
#include "tests/support/memory_cloud_database.h"
#include "tests/support/recording_launcher.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>

using namespace std::chrono_literals;
using testing_support::await;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;
using testing_support::CapturedOutput;
using testing_support::FakeAccountClient;
using testing_support::MemoryCloudDatabase;
using testing_support::readFile;
using testing_support::writeFile;

// QTest data columns and QFETCH need these types registered with the meta-type system; without the
// declarations the _data functions below would not compile.
Q_DECLARE_METATYPE(cloud::Map)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<NetworkInterfaceAddresses>)

namespace {

// Paired uid used throughout; it matches the "users/u1" presence document and the u1 segment of
// kFiles.
const QString kUid = QStringLiteral("u1");
// Prefix of every file document; confirmDownload in the double rebuilds a document path as this
// prefix plus the call's fileId.
const QString kFiles = QStringLiteral("user_uploads/u1/files/");

// The two callable functions at the cloud boundary. "generateR2DownloadUrl" answers with an address of the
// test's server, a new one on every call for a key (/objects/<key>?n=<call>); "confirmDownload" marks the
// document downloaded, as the cloud does.
class FunctionsDouble final : public cloud::CloudFunctions {
public:
    // One recorded invocation, kept in call order so tests can count calls by name or inspect the
    // last one.
    struct Call {
        QString name;
        cloud::Map data;
    };

    // Both pointers must be set before the first call; init points them at the test's database and
    // server.
    MemoryCloudDatabase *database = nullptr;
    CannedHttpServer *server = nullptr;
    std::vector<Call> calls;
    // Keys whose address call answers without an address from the given call on (1-based), or fails.
    QHash<QString, int> noAddressFromCall;
    // Address requests for these keys throw a CloudError. The per-key counter is still incremented
    // first, so a failed request counts as a call.
    QSet<QString> failingKeys;

    // Every invocation is recorded before it is dispatched, unknown names included; the timeout
    // argument is ignored.
    QCoro::Task<cloud::Value> call(const QString &name, const cloud::Map &data, std::chrono::milliseconds) override
    {
        calls.push_back({name, data});
        const QString key = data.value("key").toString();
        if (name == u"generateR2DownloadUrl") {
            // The per-key count starts at 1, so the first request for k1 gets /objects/k1?n=1 and
            // a retry gets /objects/k1?n=2. A test can therefore give the retry its own canned
            // answer.
            const int n = ++_addressCalls[key];
            if (failingKeys.contains(key))
                throw cloud::CloudError(cloud::kFunctionsPlugin, "internal", "function crashed");
            // No initializer lists in coroutines: g++ 12 mishandles them.
            cloud::Map answer;
            // With noAddressFromCall["k1"] = 2, call 1 gets a real address and call 2 and later
            // get an empty "url".
            if (noAddressFromCall.contains(key) && n >= noAddressFromCall.value(key))
                answer.insert("url", "");
            else
                answer.insert("url", server->url(QStringLiteral("/objects/%1?n=%2").arg(key).arg(n)).toString());
            co_return answer;
        }
        // Status is merged in only when the document still exists; a missing document is left
        // absent and the call still answers with an empty Value.
        if (name == u"confirmDownload") {
            const QString path = kFiles + data.value("fileId").toString();
            cloud::Map fields;
            fields.insert("status", "downloaded");
            if (database->has(path))
                co_await database->setDocument(path, fields, cloud::WriteMode::Merge);
            co_return cloud::Value();
        }
        // Any other function name fails the way an unknown callable would.
        throw cloud::CloudError(cloud::kFunctionsPlugin, "not-found", "NOT_FOUND");
    }

    // Renders each call as name(key); calls without a "key" field come out as name().
    QStringList calledNames() const
    {
        QStringList names;
        for (const Call &c : calls)
            names << c.name + "(" + c.data.value("key").toString() + ")";
        return names;
    }

private:
    // Per-key count of address requests. A new double is built in every init, so counts never
    // carry over between tests.
    QHash<QString, int> _addressCalls;
};

// Every file below folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    // Paths come back relative to folder, with "/" separators as QDir reports them.
    QStringList files;
    const QDir base(folder);
    // Held in a std::function so the lambda can call itself recursively.
    std::function<void(const QString &)> walk = [&](const QString &dir) {
        // Hidden and system entries are listed too, so files the code under test might leave
        // behind are not missed.
        for (const QFileInfo &entry : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            // A link to a directory is listed as an entry and never entered; walkFollowsNoLinks
            // depends on the listing staying inside the folder.
            if (entry.isDir() && !entry.isSymLink())
                walk(entry.filePath());
            else
                files << base.relativeFilePath(entry.filePath());
        }
    };
    walk(folder);
    // Sorted so comparisons with the expected lists do not depend on directory order.
    files.sort();
    return files;
}

// Builds one interface record with the addresses in the given order; the LAN rule below depends on
// that order.
NetworkInterfaceAddresses interfaceWith(const QString &name, const QStringList &addresses)
{
    NetworkInterfaceAddresses entry{name, {}};
    for (const QString &address : addresses)
        entry.addresses.append(QHostAddress(address));
    return entry;
}

// fileName is a cloud::Value so a test can store a non-string name, as
// wrongTypeEndsThePassBeforeDeletions does with 5.
cloud::Map uploaded(const QString &key, const cloud::Value &fileName, std::optional<QString> folderName = {},
                    std::optional<QString> surveyId = {})
{
    // Keys without a value are left out entirely, so a document with no surveyId or folderName
    // carries neither key.
    cloud::Map fields{{"status", "uploaded"}, {"s3Key", key}, {"fileName", fileName}};
    if (surveyId)
        fields.insert("surveyId", *surveyId);
    // An engaged but empty folderName is still written; uploadedFilesLandInTheirFolders shows that
    // such a file lands in the storage root and surveyId is not used instead.
    if (folderName)
        fields.insert("folderName", *folderName);
    return fields;
}

}  // namespace

class SyncServiceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt calls this before every test function and every data row, so each run starts with empty
    // folders, database, calls and preferences.
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        root = tmp->path();
        // The tests expect the service's storage folder at this path below the Documents folder
        // given to StorageSettingsService.
        media = root + "/Documents/survys";
        server = std::make_unique<CannedHttpServer>();
        QVERIFY(server->start());
        // Preferences live inside the temporary folder, so a paired_uid set by one test never
        // reaches another.
        preferences = std::make_unique<platform::SettingsPreferences>(root + "/prefs.ini");
        storage = std::make_unique<StorageSettingsService>(*preferences, root + "/Documents", launcher);
        transfers = std::make_unique<TransferManager>();

        // Raw pointers are taken before ownership moves into CloudApp; they stay valid for as long
        // as cloudApp lives.
        auto account = std::make_unique<FakeAccountClient>();
        auto database = std::make_unique<MemoryCloudDatabase>();
        auto functions = std::make_unique<FunctionsDouble>();
        accounts = account.get();
        db = database.get();
        fns = functions.get();
        // confirmDownload needs the database, and address requests need the server's base URL.
        fns->database = db;
        fns->server = server.get();
        cloudApp = std::make_unique<cloud::CloudApp>(cloud::CloudOptions{}, std::move(account), std::move(database),
                                                     std::move(functions));
        // Default machine: loopback plus one 192.168 address. makeService reads this member on
        // every lookup, so a test can replace it after the service exists.
        interfaces = {interfaceWith("lo", {"127.0.0.1"}), interfaceWith("eth0", {"192.168.1.20"})};
        // Built with the production catch-up period; overlappingPasses swaps in a 20 ms one.
        sync = makeService(DesktopSyncService::kCatchUpPeriod);
    }

    void cleanup()
    {
        // Unblocks any answer held by holdAfterBytes so a stalled download can finish.
        server->release();
        // The service is destroyed only after its downloads end, so none finishes against an
        // object that has already gone.
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        sync.reset();
    }

    // --- the LAN address rule ---

    void lanAddressRule_data()
    {
        // Each row describes a whole machine; expected is the chosen address, or empty when none
        // qualifies.
        QTest::addColumn<QList<NetworkInterfaceAddresses>>("machine");
        QTest::addColumn<QString>("expected");  // empty: none

        const auto one = [](const QStringList &addresses) {
            return QList<NetworkInterfaceAddresses>{interfaceWith("eth0", addresses)};
        };
        QTest::newRow("home router") << one({"192.168.1.7"}) << "192.168.1.7";
        QTest::newRow("office ten") << one({"10.20.30.40"}) << "10.20.30.40";
        QTest::newRow("private 172") << one({"172.31.5.9"}) << "172.31.5.9";
        QTest::newRow("any 172") << one({"172.200.1.1"}) << "172.200.1.1";
        QTest::newRow("link-local never") << one({"169.254.10.10"}) << "";
        QTest::newRow("public never") << one({"8.8.8.8"}) << "";
        QTest::newRow("100 is not 10.") << one({"100.64.0.1"}) << "";
        QTest::newRow("17.2 is not 172.") << one({"17.2.0.1"}) << "";
        QTest::newRow("IPv6 only") << one({"fe80::1", "fd00::5"}) << "";
        QTest::newRow("nothing") << QList<NetworkInterfaceAddresses>{} << "";
        // The loopback interface yields nothing, so the first private address on eth0 wins.
        QTest::newRow("loopback skipped")
            << QList<NetworkInterfaceAddresses>{interfaceWith("lo", {"127.0.0.1"}), interfaceWith("eth0", {"10.0.0.2"})}
            << "10.0.0.2";
        QTest::newRow("first match by interface order")
            << QList<NetworkInterfaceAddresses>{interfaceWith("wlan0", {"169.254.3.3", "172.17.0.1"}),
                                                interfaceWith("eth0", {"192.168.0.9"})}
            << "172.17.0.1";
        QTest::newRow("address order within an interface")
            << one({"fe80::1", "8.8.4.4", "10.1.1.1", "192.168.5.5"}) << "10.1.1.1";
    }
    // Checks that the free rule and the service's own lookup agree for every row.
    void lanAddressRule()
    {
        QFETCH(QList<NetworkInterfaceAddresses>, machine);
        QFETCH(QString, expected);
        const std::optional<QString> chosen = chooseLanAddress(machine);
        // value_or maps "no address" to the empty string used in the expected column.
        QCOMPARE(chosen.value_or(QString()), expected);
        // Takes effect immediately because the service's interface lambda reads this member at
        // call time.
        interfaces = machine;
        QCOMPARE(await(sync->_getLocalIp()), chosen);
    }

    // --- presence ---

    void presenceAtStartAndStop_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("ipAfterStart");
        QTest::newRow("with a LAN address") << "172.31.5.9" << "172.31.5.9";
        QTest::newRow("without one the old address stays") << "169.254.10.10" << "10.9.9.9";
    }
    void presenceAtStartAndStop()
    {
        QFETCH(QString, address);
        QFETCH(QString, ipAfterStart);
        interfaces = {interfaceWith("eth0", {address})};
        preferences->setString("paired_uid", kUid);
        // The user document already carries other fields, so the checks below can show that the
        // start write merges rather than replaces.
        db->put("users/u1", {{"name", "Ravi"}, {"desktop_ip", "10.9.9.9"}});

        await(sync->initialize());

        // initialize performs exactly one database write, the presence update; the first pass only
        // reads.
        QCOMPARE(db->writes.size(), std::size_t(1));
        const MemoryCloudDatabase::Write &start = db->writes.front();
        QCOMPARE(start.path, QStringLiteral("users/u1"));
        QCOMPARE(start.mode, cloud::WriteMode::Merge);
        QStringList expectedKeys{"desktop_status", "desktop_ip", "desktop_port", "desktop_last_seen"};
        // Without a LAN address the start write carries three keys, not four.
        if (address != ipAfterStart)
            expectedKeys.removeOne("desktop_ip");
        // keysOf keeps the map's iteration order, so the key order is checked as well.
        QCOMPARE(keysOf(start.fields), expectedKeys);
        QCOMPARE(start.fields.value("desktop_status"), cloud::Value("online"));
        QCOMPARE(start.fields.value("desktop_port"), cloud::Value(3511));
        // Last seen is a server timestamp sentinel, not a client clock value.
        QVERIFY(start.fields.value("desktop_last_seen").isServerTimestamp());
        const cloud::Map user = db->fields("users/u1");
        QCOMPARE(user.value("name"), cloud::Value("Ravi"));
        QCOMPARE(user.value("desktop_ip"), cloud::Value(ipAfterStart));
        QVERIFY(sync->isCatchUpRunning());

        // The offline write runs asynchronously, hence the QTRY wait for a second write.
        sync->stop();
        QTRY_COMPARE(db->writes.size(), std::size_t(2));
        const MemoryCloudDatabase::Write &stop = db->writes.back();
        QCOMPARE(stop.path, QStringLiteral("users/u1"));
        QCOMPARE(stop.mode, cloud::WriteMode::Merge);
        // Stop sends only status and last seen, so the address written at start stays in the
        // document.
        QCOMPARE(keysOf(stop.fields), (QStringList{"desktop_status", "desktop_last_seen"}));
        QCOMPARE(db->fields("users/u1").value("desktop_status"), cloud::Value("offline"));
        QCOMPARE(db->fields("users/u1").value("desktop_ip"), cloud::Value(ipAfterStart));
        QVERIFY(!sync->isCatchUpRunning());
        QVERIFY(!sync->isStatusStreamOpen());
    }

    // With no paired_uid in preferences, the signed-in account's uid is taken as the pairing.
    void signedInAccountWhenNothingIsPaired()
    {
        // Only the uid is filled in; the other account fields stay empty.
        accounts->current = cloud::Account{"u9", {}, {}, {}};
        await(sync->initialize());
        QCOMPARE(sync->pairedUid(), std::optional<QString>("u9"));
        QCOMPARE(db->writes.front().path, QStringLiteral("users/u9"));
        sync->stop();
        QTRY_COMPARE(db->writes.back().fields.value("desktop_status"), cloud::Value("offline"));
    }

    // With neither a stored pairing nor an account, initialize must report "Not paired" and touch
    // no database path, not even on stop.
    void notPairedWithoutAnAccount()
    {
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);
        int cloudCalls = 0;
        // Counts every database operation of any kind.
        db->beforeOperation = [&](const QString &, const QString &) { ++cloudCalls; };

        await(sync->initialize());

        QTRY_COMPARE(status.size(), 1);
        QCOMPARE(status.first().first().toString(), QStringLiteral("Not paired"));
        QCOMPARE(cloudCalls, 0);
        QVERIFY(!sync->isCatchUpRunning());
        QCOMPARE(sync->pairedUid(), std::nullopt);
        sync->stop();
        // Runs queued work so a late stop write would be counted before the final check.
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(cloudCalls, 0);
    }

    // The user unpairs while the start still waits on the cloud: the stop wins, whichever step it lands in.
    void aStopDuringTheStartLeavesNothingRunning_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("during the presence write") << "set";
        QTest::newRow("during the first pass") << "query";
    }
    // The hook calls stop() from inside the first matching database operation, so the stop arrives
    // mid-initialize at a chosen step.
    void aStopDuringTheStartLeavesNothingRunning()
    {
        QFETCH(QString, operation);
        preferences->setString("paired_uid", kUid);
        bool stopped = false;
        int queries = 0;
        db->beforeOperation = [&](const QString &name, const QString &) {
            if (name == u"query")
                ++queries;
            // stopped guards against reentry, so stop is called once even if the operation
            // repeats.
            if (name == operation && !stopped) {
                stopped = true;
                sync->stop();
            }
        };
        await(sync->initialize());
        QVERIFY(stopped);
        QVERIFY(!sync->isCatchUpRunning());
        if (operation == u"set")
            QCOMPARE(queries, 0);  // no pass starts after the stop; one under way runs to its end
    }

    // A failed presence write must not abort the start: the status still settles on idle and the
    // catch-up timer still runs.
    void failedPresenceWriteStillReportsIdle()
    {
        preferences->setString("paired_uid", kUid);
        // Only the "set" operation throws; queries and deletes go through.
        db->beforeOperation = [](const QString &operation, const QString &) {
            if (operation == u"set")
                throw cloud::CloudError(cloud::kDatabasePlugin, "unavailable", "offline");
        };
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);
        await(sync->initialize());
        // Two status events: as statusTextsOfOneDownload shows, a normal start emits idle twice.
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.last().first().toString(), DesktopSyncService::kStatusIdle);
        QVERIFY(sync->isCatchUpRunning());
    }

    // --- catch-up: downloads ---

    void uploadedFilesLandInTheirFolders()
    {
        // folderName and surveyId both present: folderName wins, so the file lands in "MH12 AB -
        // Ravi" rather than S1.
        db->put(kFiles + "f1", uploaded("k1", "a.jpg", "MH12 AB - Ravi", "S1"));
        db->put(kFiles + "f2", uploaded("k2", "b.mp4", std::nullopt, "S2"));
        db->put(kFiles + "f3", uploaded("k3", "c.jpg"));
        // f4 has no s3Key and f5 no fileName; neither yields a file or a confirmation.
        db->put(kFiles + "f4", {{"status", "uploaded"}, {"fileName", "no-key.jpg"}});
        db->put(kFiles + "f5", {{"status", "uploaded"}, {"s3Key", "k5"}});
        // An empty folderName is not replaced by surveyId S6, so d.jpg lands in the storage root.
        db->put(kFiles + "f6", uploaded("k6", "d.jpg", "", "S6"));
        // Already downloaded: its route exists, yet nothing is fetched for it.
        db->put(kFiles + "f7", {{"status", "downloaded"}, {"s3Key", "k7"}, {"fileName", "old.jpg"}});
        // Each route answers only the first address request for its key.
        for (const QString key : {"k1", "k2", "k3", "k6", "k7"})
            server->setRoute("/objects/" + key + "?n=1", CannedResponse{.body = "bytes of " + key.toUtf8()});

        runPass();

        QCOMPARE(filesBelow(media), (QStringList{"MH12 AB - Ravi/a.jpg", "S2/b.mp4", "c.jpg", "d.jpg"}));
        QCOMPARE(readFile(media + "/MH12 AB - Ravi/a.jpg"), QByteArray("bytes of k1"));
        QCOMPARE(readFile(media + "/S2/b.mp4"), QByteArray("bytes of k2"));
        QCOMPARE(readFile(media + "/c.jpg"), QByteArray("bytes of k3"));
        QCOMPARE(readFile(media + "/d.jpg"), QByteArray("bytes of k6"));

        QStringList confirmed;
        for (const auto &call : fns->calls) {
            if (call.name == u"confirmDownload") {
                // The confirmation payload carries exactly the storage key and the document id.
                QCOMPARE(keysOf(call.data), (QStringList{"key", "fileId"}));
                confirmed << call.data.value("fileId").toString();
            }
        }
        confirmed.sort();
        // Sorted because downloads may finish in any order.
        QCOMPARE(confirmed, (QStringList{"f1", "f2", "f3", "f6"}));

        // One transfer record per saved file, all typed "cloud", with a saved path, no error and
        // no vehicle number.
        const TransferList recent = transfers->currentRecent();
        QCOMPARE(recent.size(), 4);
        for (const auto &item : recent) {
            QCOMPARE(item->transferType, QStringLiteral("cloud"));
            QVERIFY(item->savedPath);
            QVERIFY(!item->error);
            QVERIFY(item->vehicleNumber == std::nullopt);
        }
        const auto a = findTransfer(recent, "a.jpg");
        // The record's surveyId holds the folder actually used, not the document's surveyId field
        // S1.
        QCOMPARE(a->surveyId, std::optional<QString>("MH12 AB - Ravi"));
        QCOMPARE(*a->savedPath, media + "/MH12 AB - Ravi/a.jpg");
        // 11 is the byte length of the body "bytes of k1".
        QCOMPARE(a->totalBytes, qint64(11));
        QCOMPARE(findTransfer(recent, "b.mp4")->surveyId, std::optional<QString>("S2"));
        QCOMPARE(findTransfer(recent, "c.jpg")->surveyId, std::nullopt);
        // An empty folder name is recorded as an engaged empty string, distinct from the nullopt
        // recorded for c.jpg.
        QCOMPARE(findTransfer(recent, "d.jpg")->surveyId, std::optional<QString>(""));
    }

    void unsafeNamesAreNeverDownloaded_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<std::optional<QString>>("folderName");
        QTest::newRow("dot-dot file") << ".." << std::optional<QString>();
        QTest::newRow("dot file") << "." << std::optional<QString>();
        QTest::newRow("empty file name") << "" << std::optional<QString>();
        QTest::newRow("slash") << "../../.bashrc" << std::optional<QString>();
        QTest::newRow("backslash") << "..\\evil.jpg" << std::optional<QString>();
        QTest::newRow("colon") << "C:evil.jpg" << std::optional<QString>();
        QTest::newRow("dot-dot folder") << "a.jpg" << std::optional<QString>("..");
        QTest::newRow("folder with slash") << "a.jpg" << std::optional<QString>("x/../../y");
        // Only 86 characters, but each takes three bytes in UTF-8, 258 bytes in all, so the name
        // is long in bytes while short in characters.
        QTest::newRow("file name too long") << QString(86, QChar(0x0915)) << std::optional<QString>();
        QTest::newRow("folder name too long") << "a.jpg" << std::optional<QString>(QString(256, 'f'));
        // Beside the session database SQLite would take these for its own files.
        QTest::newRow("folder of the journal's name") << "a.jpg" << std::optional<QString>("upload_sessions.db-journal");
        QTest::newRow("folder of the database's name") << "a.jpg" << std::optional<QString>("UPLOAD_SESSIONS.DB");
        // Rejected even with a survey folder, so the rule applies to the file name on its own.
        QTest::newRow("file of the log's name") << "upload_sessions.db-wal" << std::optional<QString>("S1");
        QTest::newRow("file of the shared memory's name") << "upload_sessions.db-shm" << std::optional<QString>();
    }
    // A rejected name must stop the download before anything happens: no function call, no
    // request, no file, no transfer record.
    void unsafeNamesAreNeverDownloaded()
    {
        QFETCH(QString, fileName);
        QFETCH(std::optional<QString>, folderName);
        db->put(kFiles + "f1", uploaded("k1", fileName, folderName));
        // The route would serve a body if a request ever arrived; the hit count shows none does.
        server->setRoute("/objects/k1?n=1", CannedResponse{.body = "payload"});
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);
        // Snapshot of the whole temporary tree, preferences included, so any stray write anywhere
        // is caught.
        const QStringList before = filesBelow(root);

        CapturedOutput output;
        runPass();

        // Not even the address request is made, so the name check runs before any cloud call.
        QVERIFY(fns->calls.empty());
        QCOMPARE(server->hits("/objects/k1?n=1"), 0);
        QCOMPARE(filesBelow(root), before);
        QVERIFY(transfers->currentActive().isEmpty());
        QVERIFY(transfers->currentRecent().isEmpty());
        // Two status events: the receiving text, then a failure text.
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.at(0).first().toString(), DesktopSyncService::receivingStatus(fileName));
        // The failure text is the localized error prefix, the file name and an opening parenthesis
        // before the reason.
        QVERIFY(status.at(1).first().toString().startsWith("डाउनलोड त्रुटि: " + fileName + " ("));
        QVERIFY2(output.text().startsWith("Download error: "), qPrintable(output.text()));
    }

    // Only 400 and 403 lead to one fresh address and one retry; other statuses fail at once.
    void downloadAddressRetry_data()
    {
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<int>("secondStatus");      // 0: no second address
        QTest::addColumn<int>("addressCalls");
        QTest::addColumn<bool>("saved");
        QTest::newRow("403 then a fresh address") << 403 << 200 << 2 << true;
        QTest::newRow("400 then a fresh address") << 400 << 200 << 2 << true;
        QTest::newRow("403 twice") << 403 << 403 << 2 << false;
        // The second address request returns an empty url, so no second download can start.
        QTest::newRow("403 and no fresh address") << 403 << 0 << 2 << false;
        QTest::newRow("404 asks no new address") << 404 << 200 << 1 << false;
        QTest::newRow("500 asks no new address") << 500 << 200 << 1 << false;
    }
    // An existing local copy must survive any failed attempt unchanged, and a success must
    // overwrite it.
    void downloadAddressRetry()
    {
        QFETCH(int, firstStatus);
        QFETCH(int, secondStatus);
        QFETCH(int, addressCalls);
        QFETCH(bool, saved);
        db->put(kFiles + "f1", uploaded("k1", "a.jpg", QString("S1")));
        // Prior content at the target path lets a failed attempt be told apart from an overwrite.
        writeFile(media + "/S1/a.jpg", "earlier copy");
        server->setRoute("/objects/k1?n=1", CannedResponse{.status = firstStatus, .body = "expired"});
        if (secondStatus)
            server->setRoute("/objects/k1?n=2", CannedResponse{.status = secondStatus, .body = "fresh bytes"});
        else
            fns->noAddressFromCall.insert("k1", 2);

        CapturedOutput output;
        runPass();

        // Counts address requests only; confirmDownload calls are excluded.
        QCOMPARE(int(std::count_if(fns->calls.begin(), fns->calls.end(),
                                   [](const auto &c) { return c.name == u"generateR2DownloadUrl"; })),
                 addressCalls);
        const TransferList recent = transfers->currentRecent();
        QCOMPARE(recent.size(), 1);
        if (saved) {
            QCOMPARE(readFile(media + "/S1/a.jpg"), QByteArray("fresh bytes"));
            QVERIFY(recent.first()->savedPath);
            QCOMPARE(fns->calls.back().name, QStringLiteral("confirmDownload"));
            QCOMPARE(db->fields(kFiles + "f1").value("status"), cloud::Value("downloaded"));
        } else {
            QCOMPARE(readFile(media + "/S1/a.jpg"), QByteArray("earlier copy"));
            // No partial or temporary file is left beside the earlier copy.
            QCOMPARE(filesBelow(media), QStringList{"S1/a.jpg"});
            // Picks the status the error must name: "403 twice" gives 403 from the retry, "404
            // asks no new address" gives 404 because only one request was made, and a 0 second
            // status falls back to the first status.
            const int failedStatus = secondStatus && addressCalls == 2 ? secondStatus : firstStatus;
            QVERIFY2(recent.first()->error && recent.first()->error->contains(QString::number(failedStatus)),
                     qPrintable(recent.first()->error.value_or("")));
            QVERIFY(output.text().startsWith("Download error: HTTP " + QString::number(failedStatus)));
            // The document is not confirmed, so it stays uploaded.
            QCOMPARE(db->fields(kFiles + "f1").value("status"), cloud::Value("uploaded"));
        }
    }

    void noDownloadAddressFailsBeforeTheTransferShows_data()
    {
        QTest::addColumn<bool>("functionFails");
        QTest::newRow("empty address") << false;
        QTest::newRow("function error") << true;
    }
    // When no address can be obtained, the failure shows only in the status and the console; no
    // transfer record is ever created.
    void noDownloadAddressFailsBeforeTheTransferShows()
    {
        QFETCH(bool, functionFails);
        db->put(kFiles + "f1", uploaded("k1", "a.jpg"));
        if (functionFails)
            fns->failingKeys.insert("k1");
        else
            fns->noAddressFromCall.insert("k1", 1);
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);

        CapturedOutput output;
        runPass();

        QVERIFY(transfers->currentRecent().isEmpty());
        QVERIFY(transfers->currentActive().isEmpty());
        // A thrown CloudError is reported as "[plugin/code] message"; an empty url gets its own
        // fixed text.
        const QString error = functionFails ? "[firebase_functions/internal] function crashed"
                                            : "Cloud function did not return a valid download URL";
        QTRY_COMPARE(status.size(), 2);
        QCOMPARE(status.last().first().toString(), DesktopSyncService::failedStatus("a.jpg", error));
        QCOMPARE(output.text(), "Download error: " + error + "\n");
        QVERIFY(!QFile::exists(media + "/a.jpg"));
    }

    // The ids sort a, b, c, d, and the expectations rely on documents being handled in that order.
    void wrongTypeEndsThePassBeforeDeletions()
    {
        db->put(kFiles + "a-good", uploaded("k1", "good.jpg"));
        // The fileName is the integer 5, not a string, and no route exists for k2.
        db->put(kFiles + "b-bad", uploaded("k2", 5));
        db->put(kFiles + "c-later", uploaded("k3", "later.jpg"));
        db->put(kFiles + "d-gone", {{"status", "deleted"}, {"fileName", "gone.jpg"}});
        server->setRoute("/objects/k1?n=1", CannedResponse{.body = "good"});
        server->setRoute("/objects/k3?n=1", CannedResponse{.body = "later"});
        writeFile(media + "/gone.jpg", "still here");

        runPass();

        QCOMPARE(readFile(media + "/good.jpg"), QByteArray("good"));
        // The bad document ends the pass, so later.jpg is never fetched.
        QVERIFY(!QFile::exists(media + "/later.jpg"));
        // The deletion phase never runs, so both the local file and the d-gone document remain.
        QCOMPARE(readFile(media + "/gone.jpg"), QByteArray("still here"));
        QVERIFY(db->has(kFiles + "d-gone"));
    }

    void transferShowsProgressWhileRunning()
    {
        // The server sends the first 100000 of 300000 bytes, then holds until release().
        const QByteArray body(300000, 'v');
        db->put(kFiles + "f1", uploaded("k1", "clip.mp4", QString("MH12 - Ravi")));
        server->setRoute("/objects/k1?n=1", CannedResponse{.body = body, .holdAfterBytes = 100000});
        QSignalSpy held(server.get(), &CannedHttpServer::answerHeld);

        // The pass returns while the download is still running in the background.
        await(sync->catchUpPendingFiles(kUid));
        QVERIFY(held.wait());

        QTRY_COMPARE(transfers->currentActive().size(), 1);
        const auto item = transfers->currentActive().first();
        QCOMPARE(item->fileName, QStringLiteral("clip.mp4"));
        QCOMPARE(item->transferType, QStringLiteral("cloud"));
        QCOMPARE(item->surveyId, std::optional<QString>("MH12 - Ravi"));
        // Progress reaches exactly the held byte count while the answer is stalled.
        QTRY_COMPARE(item->transferredBytes, qint64(100000));
        QCOMPARE(item->totalBytes, qint64(body.size()));
        // In-flight downloads are tracked by document id.
        QVERIFY(sync->inFlightIds().contains("f1"));
        // Nothing appears at the final path while the download is incomplete.
        QVERIFY(!QFile::exists(media + "/MH12 - Ravi/clip.mp4"));

        server->release();
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        QVERIFY(transfers->currentActive().isEmpty());
        // The record taken while it was active is the same object the manager keeps updating, so
        // it now shows the full size and the saved path.
        QCOMPARE(item->transferredBytes, qint64(body.size()));
        QCOMPARE(item->savedPath, std::optional<QString>(media + "/MH12 - Ravi/clip.mp4"));
        QCOMPARE(readFile(media + "/MH12 - Ravi/clip.mp4"), body);
    }

    void overlappingPassesNeverDownloadAFileTwiceAtOnce()
    {
        // Replaces the default service with one that passes every 20 ms; the old one has nothing
        // in flight here.
        sync = makeService(20ms);
        preferences->setString("paired_uid", kUid);
        db->put(kFiles + "f1", uploaded("k1", "slow.mp4"));
        // Held after 1000 bytes, so the download stays in flight across many passes.
        server->setRoute("/objects/k1?n=1", CannedResponse{.body = QByteArray(50000, 's'), .holdAfterBytes = 1000});
        int passes = 0;
        db->beforeOperation = [&](const QString &operation, const QString &) {
            if (operation == u"query")
                ++passes;
        };

        await(sync->initialize());
        // Each pass issues two queries, so ten or more queries means at least five passes ran.
        QTRY_VERIFY(passes >= 2 * 5);  // five passes or more while the download is held
        // One hit and one function call, the address request, so the passes during the hold skip
        // the in-flight document.
        QCOMPARE(server->hits("/objects/k1?n=1"), 1);
        QCOMPARE(fns->calls.size(), std::size_t(1));

        server->release();
        // Confirmation comes only after release lets the download finish.
        QTRY_COMPARE(db->fields(kFiles + "f1").value("status"), cloud::Value("downloaded"));
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
        const int passesAtStop = passes;
        sync->stop();
        // Lets five timer periods elapse; a running timer would add about two queries per period.
        QVERIFY(testing_support::runTimerPeriods(20ms, 5));
        QVERIFY(passes <= passesAtStop + 2);  // a pass that had begun may still finish its second query
        QCOMPARE(server->hits("/objects/k1?n=1"), 1);
        QCOMPARE(readFile(media + "/slow.mp4").size(), 50000);
    }

    void statusTextsOfOneDownload()
    {
        preferences->setString("paired_uid", kUid);
        db->put(kFiles + "f1", uploaded("k1", "a.jpg"));
        server->setRoute("/objects/k1?n=1", CannedResponse{.body = "x"});
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);

        await(sync->initialize());
        QTRY_VERIFY(sync->inFlightIds().isEmpty());

        // Five events for one file: idle twice from the start, receiving, saving, then idle again.
        QTRY_COMPARE(status.size(), 5);
        QStringList texts;
        for (const auto &event : status)
            texts << event.first().toString();
        QCOMPARE(texts, (QStringList{DesktopSyncService::kStatusIdle, DesktopSyncService::kStatusIdle,
                                     QStringLiteral("फ़ाइल प्राप्त हो रही है: a.jpg..."),
                                     QStringLiteral("फ़ाइल सेव हो रही है: a.jpg..."), DesktopSyncService::kStatusIdle}));
        sync->stop();
        // After stop, setting a status emits nothing.
        sync->_setStatus("after stop");
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(status.size(), 5);
    }

    // --- catch-up: deletions ---

    void deletedFilesRemoveTheFirstLocalCopy_data()
    {
        QTest::addColumn<cloud::Map>("document");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("remaining");

        using cloud::Map;
        // The folderName candidate comes first, and only that first copy is removed; the copy in
        // the storage root stays.
        QTest::newRow("survey folder before storage folder")
            << Map{{"status", "deleted"}, {"fileName", "a.jpg"}, {"folderName", "MH12 - Ravi"}}
            << QStringList{"MH12 - Ravi/a.jpg", "a.jpg"} << QStringList{"a.jpg"};
        // Without folderName, surveyId names the survey folder to look in.
        QTest::newRow("survey id when no folder name")
            << Map{{"status", "deleted"}, {"fileName", "a.jpg"}, {"surveyId", "S1"}}
            << QStringList{"S1/a.jpg", "a.jpg"} << QStringList{"a.jpg"};
        // The storage root is tried before any search, so Other/a.jpg survives.
        QTest::newRow("storage folder when not in the survey folder")
            << Map{{"status", "deleted"}, {"fileName", "a.jpg"}, {"folderName", "MH12 - Ravi"}}
            << QStringList{"a.jpg", "Other/a.jpg"} << QStringList{"Other/a.jpg"};
        // The search matches the exact name only: A.JPG differs in case and a.jpg.part differs in
        // name, so only Other/deep/a.jpg goes.
        QTest::newRow("found anywhere below the storage folder")
            << Map{{"status", "deleted"}, {"fileName", "a.jpg"}, {"folderName", "MH12 - Ravi"}}
            << QStringList{"Other/deep/a.jpg", "Other/A.JPG", "Other/a.jpg.part"}
            << QStringList{"Other/A.JPG", "Other/a.jpg.part"};
        // The ".." folder candidate is dropped and the root copy a.jpg is removed instead.
        QTest::newRow("unsafe folder name drops its candidate")
            << Map{{"status", "deleted"}, {"fileName", "a.jpg"}, {"folderName", ".."}}
            << QStringList{"a.jpg"} << QStringList{};
        QTest::newRow("empty file name touches nothing")
            << Map{{"status", "deleted"}, {"fileName", ""}, {"folderName", "S1"}} << QStringList{"S1/x.jpg"}
            << QStringList{"S1/x.jpg"};
        // A file name containing a slash is rejected outright, so S1/x.jpg stays.
        QTest::newRow("unsafe file name touches nothing")
            << Map{{"status", "deleted"}, {"fileName", "S1/x.jpg"}} << QStringList{"S1/x.jpg"} << QStringList{"S1/x.jpg"};
        QTest::newRow("dot-dot file name touches nothing")
            << Map{{"status", "deleted"}, {"fileName", ".."}, {"folderName", "S1"}} << QStringList{"S1/x.jpg"}
            << QStringList{"S1/x.jpg"};
        // With no local copy nothing is removed, but the document is still deleted.
        QTest::newRow("no local copy") << Map{{"status", "deleted"}, {"fileName", "a.jpg"}} << QStringList{"b.jpg"}
                                       << QStringList{"b.jpg"};
        // A root-level file with the session database's name is never removed, but the same name
        // inside a survey folder is.
        QTest::newRow("the session database stays, a survey's file of its name goes")
            << Map{{"status", "deleted"}, {"fileName", "upload_sessions.db"}, {"folderName", "S1"}}
            << QStringList{"upload_sessions.db", "S1/upload_sessions.db"} << QStringList{"upload_sessions.db"};
        // The log's name at the root stays, while the search still removes the copy under Other.
        QTest::newRow("the database's log stays, a file of its name elsewhere goes")
            << Map{{"status", "deleted"}, {"fileName", "upload_sessions.db-wal"}, {"folderName", "S1"}}
            << QStringList{"upload_sessions.db-wal", "Other/upload_sessions.db-wal"}
            << QStringList{"upload_sessions.db-wal"};
    }
    void deletedFilesRemoveTheFirstLocalCopy()
    {
        QFETCH(cloud::Map, document);
        QFETCH(QStringList, present);
        QFETCH(QStringList, remaining);
        for (const QString &file : present)
            writeFile(media + "/" + file, "x");
        // Files beside the storage folder that a broken name could reach.
        writeFile(root + "/Documents/a.jpg", "outside");
        writeFile(root + "/Documents/S1/x.jpg", "outside");
        db->put(kFiles + "d1", document);

        runPass();

        // filesBelow returns a sorted list, so the expectation is sorted to match.
        remaining.sort();
        QCOMPARE(filesBelow(media), remaining);
        QCOMPARE(readFile(root + "/Documents/a.jpg"), QByteArray("outside"));
        QCOMPARE(readFile(root + "/Documents/S1/x.jpg"), QByteArray("outside"));
        // The document is deleted in every row, including those where no local file is touched.
        QVERIFY(!db->has(kFiles + "d1"));
    }

    // The deletion search must neither delete a link nor enter a linked directory.
    void walkFollowsNoLinks()
    {
        writeFile(root + "/outside/a.jpg", "outside");
        QVERIFY(QDir().mkpath(media + "/Linked"));
        // A directory link inside the storage folder pointing at the outside folder.
        QVERIFY(QFile::link(root + "/outside", media + "/Linked/dir"));
        // A file link named a.jpg, the very name being deleted.
        QVERIFY(QFile::link(root + "/outside/a.jpg", media + "/Linked/a.jpg"));
        db->put(kFiles + "d1", {{"status", "deleted"}, {"fileName", "a.jpg"}, {"folderName", "S1"}});

        runPass();

        QCOMPARE(readFile(root + "/outside/a.jpg"), QByteArray("outside"));
        // The link itself still exists, so the search neither followed nor removed it.
        QVERIFY(QFileInfo(media + "/Linked/a.jpg").isSymLink());
        QVERIFY(!db->has(kFiles + "d1"));
    }

    // A failure to delete one document does not stop the pass: both local files go and d2's
    // document is still removed.
    void failedDocumentDeletionIsIgnored()
    {
        db->put(kFiles + "d1", {{"status", "deleted"}, {"fileName", "one.jpg"}});
        db->put(kFiles + "d2", {{"status", "deleted"}, {"fileName", "two.jpg"}});
        writeFile(media + "/one.jpg", "1");
        writeFile(media + "/two.jpg", "2");
        db->beforeOperation = [](const QString &operation, const QString &path) {
            if (operation == u"delete" && path.endsWith("d1"))
                throw cloud::CloudError(cloud::kDatabasePlugin, "permission-denied", "denied");
        };

        runPass();

        QVERIFY(filesBelow(media).isEmpty());
        QVERIFY(db->has(kFiles + "d1"));
        QVERIFY(!db->has(kFiles + "d2"));
    }

    // When the query fails, the pass ends with no status, no console output and no function calls.
    void failedQueryEndsThePassSilently()
    {
        db->put(kFiles + "f1", uploaded("k1", "a.jpg"));
        db->beforeOperation = [](const QString &operation, const QString &) {
            if (operation == u"query")
                throw cloud::CloudError(cloud::kDatabasePlugin, "unavailable", "offline");
        };
        QSignalSpy status(sync.get(), &DesktopSyncService::statusStream);
        CapturedOutput output;
        runPass();
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(status.size(), 0);
        QCOMPARE(output.text(), QString());
        QVERIFY(fns->calls.empty());
    }

private:
    // The cloud app is reached through a getter and the interfaces through a lambda that reads the
    // member on each call; each service gets its own download client.
    std::unique_ptr<DesktopSyncService> makeService(std::chrono::milliseconds period)
    {
        return std::make_unique<DesktopSyncService>(
            [this]() -> cloud::CloudApp & { return *cloudApp; }, *preferences, *storage, *transfers,
            [this] { return interfaces; }, std::make_unique<platform::HttpDownloadClient>(), period);
    }

    // One pass and the downloads it started.
    void runPass()
    {
        // The await returns once downloads have started; the QTRY waits until every one has
        // finished.
        await(sync->catchUpPendingFiles(kUid));
        QTRY_VERIFY(sync->inFlightIds().isEmpty());
    }

    // Keys in the map's own iteration order; callers compare them against ordered lists.
    static QStringList keysOf(const cloud::Map &fields)
    {
        QStringList keys;
        for (const auto &entry : fields)
            keys << entry.first;
        return keys;
    }

    // Returns the first record with that file name, or nullptr when there is none.
    static std::shared_ptr<const TransferItem> findTransfer(const TransferList &list, const QString &fileName)
    {
        for (const auto &item : list) {
            if (item->fileName == fileName)
                return item;
        }
        return nullptr;
    }

    // Owns the temporary tree, which is removed when the pointer is reset or destroyed.
    std::unique_ptr<QTemporaryDir> tmp;
    QString root;
    QString media;
    std::unique_ptr<CannedHttpServer> server;
    std::unique_ptr<platform::SettingsPreferences> preferences;
    // Held by value and passed to storage by reference, so it is declared before storage.
    testing_support::RecordingLauncher launcher;
    std::unique_ptr<StorageSettingsService> storage;
    std::unique_ptr<TransferManager> transfers;
    // Non-owning pointers into the doubles owned by cloudApp.
    FakeAccountClient *accounts = nullptr;
    MemoryCloudDatabase *db = nullptr;
    FunctionsDouble *fns = nullptr;
    std::unique_ptr<cloud::CloudApp> cloudApp;
    QList<NetworkInterfaceAddresses> interfaces;
    // Declared last so it is destroyed first, before the preferences, storage, transfers and cloud
    // app it refers to.
    std::unique_ptr<DesktopSyncService> sync;
};

// Runs the tests with a non-GUI application object, whose event loop the QTRY waits and the server
// depend on.
QTEST_GUILESS_MAIN(SyncServiceTest)
#include "tst_sync_service.moc"
