/*
 * Drives the upload routes of the HTTP service end to end over real sockets. Before each test,
 * init starts a ServiceHarness paired with kUid. The tests then open sessions with POST
 * /upload/init, send chunks with PUT /upload/<id>/<index>, poll GET /upload/<id>/status and finish
 * with POST /upload/<id>/complete. Completion places the temporary file below a storage folder and
 * asks for a merge write in the cloud database. Assertions read the session rows straight from
 * SQLite, the files on disk, the transfer lists and the writes the recording database saw, rather
 * than trusting the service's answers alone. Data-driven tests pair a _data slot that fills QTest
 * rows with the slot of the same name that fetches them.
 */
#include "app/core/services/http_server_service.h"
#include "tests/support/await.h"
#include "tests/support/files.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/raw_sqlite.h"
#include "tests/support/upload_requests.h"
#include "tests/support/write_protected_folder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <sys/mount.h>


using nlohmann::ordered_json;
using testing_support::chunkBytes;
using testing_support::fetch;
using testing_support::filesBelow;
using testing_support::HarnessOptions;
using testing_support::otherFileSystemRoot;
using testing_support::RawResponse;
using testing_support::RawSqlite;
using testing_support::readFile;
using testing_support::RecordingDatabase;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;
using testing_support::WriteProtectedFolder;
using testing_support::writeFile;

namespace {

// Size of one chunk: chunk n begins at byte n * kChunk of the temporary file, as the checks at
// offsets kChunk and 10 * kChunk below rely on.
constexpr qint64 kChunk = testing_support::kUploadChunkBytes;
// The account startWith pairs the service with; an init body naming any other uid gets 403 and
// stores nothing.
const QString kUid = QStringLiteral("uid-asha");

// Declares three chunks totalling 3 * kChunk bytes. The padded, lower-case vehicle number and the
// padded owner name let tests see the stored folder name "MH 12 AB 1234 - Ravi Kumar" come out
// trimmed and upper-cased. Only the file name varies through the parameter.
ordered_json initBody(const QString &fileName = QStringLiteral("photo1.jpg"))
{
    return ordered_json{{"uid", kUid.toStdString()},
                        {"fileName", fileName.toStdString()},
                        {"totalChunks", 3},
                        {"totalBytes", 3 * kChunk},
                        {"mediaId", "media-1"},
                        {"surveyId", "S1"},
                        {"mediaType", "video"},
                        {"gpsLocation", "19.07,72.87"},
                        {"vehicleNumber", "  mh 12 ab 1234 "},
                        {"ownerName", " Ravi Kumar  "}};
}

}  // namespace

// Each private slot is one test; init and cleanup run around every slot, so each test gets its own
// service, session database and folders.
class UploadRoutesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _otherFileSystem;
    // The running service under test, replaced by startWith and destroyed by cleanup, so no
    // session, file or transfer crosses from one test into the next.
    std::unique_ptr<ServiceHarness> _harness;

    ServiceHarness &harness() { return *_harness; }
    quint16 port() { return _harness->port(); }

    // The pairing is set before start, so the very first init request carrying kUid passes the
    // account check. Tests that need other folders or cloud behaviour call this again with their
    // own options after init has already started a default harness.
    void startWith(HarnessOptions options)
    {
        _harness = std::make_unique<ServiceHarness>(std::move(options));
        _harness->service().setPairedUid(kUid);
        _harness->start();
    }

    // An answer, or one with status 0 when none came.
    RawResponse post(const QByteArray &target, const QByteArray &body = {})
    {
        // A missing answer turns into a default RawResponse, so a comparison fails cleanly instead
        // of dereferencing an empty optional.
        return fetch(port(), "POST", target, body, {{"Content-Type", "application/json"}}).value_or(RawResponse{});
    }

    // A fresh UploadRequests is made on each call from the current port, so the helpers keep
    // working after startWith replaces the harness.
    UploadRequests phone() { return UploadRequests(port()); }
    RawResponse put(const QString &uploadId, const QString &chunk, const QByteArray &bytes)
    {
        return phone().put(uploadId, chunk, bytes);
    }
    RawResponse complete(const QString &uploadId) { return phone().complete(uploadId); }
    QString openSession(const ordered_json &body = initBody()) { return phone().openSession(body); }

    QList<QVariantList> sessions(const QString &columns)
    {
        // Reads the session table straight from the database file, bypassing the service, so the
        // tests see what was really stored. Values come back in the order of the given column
        // list.
        return RawSqlite(harness().databasePath()).rows("SELECT " + columns + " FROM upload_sessions");
    }

    // The end of the unbroken run of chunks from chunk 0, which is what a phone resumes from. It
    // differs from the last_chunk column: after chunks 0 and 2 it gives 0 while the column holds
    // 2.
    qint64 lastChunk(const QString &uploadId) { return phone().lastChunk(uploadId); }

    QString tempFileOf(const QString &uploadId)
    {
        // Init creates this per-session file in the harness's temporary folder; chunks are written
        // into it at their offsets until completion places it.
        return QDir(harness().tempFolder()).filePath("quellaborne_upload_" + uploadId);
    }

    std::shared_ptr<const TransferItem> recentTransfer()
    {
        const TransferList recent = harness().transfers().currentRecent();
        // First entry of the recent list, or null when no transfer has left the active list yet.
        return recent.isEmpty() ? nullptr : recent.first();
    }

    // A session with three whole chunks written, ready to complete; gives its id (empty, with a warning,
    // when something was refused) and fills content.
    QString uploadWholeFile(const ordered_json &body, QByteArray *content)
    {
        // Chunks 0 and 1 are a full kChunk each and chunk 2 only 1000 bytes, so content ends up 2
        // * kChunk + 1000 bytes although the init body declared 3 * kChunk. An empty id from
        // openSession skips the loop and is handed back as the failure.
        const QString id = openSession(body);
        content->clear();
        for (int index = 0; index < 3 && !id.isEmpty(); ++index) {
            const QByteArray bytes = chunkBytes(index, index == 2 ? 1000 : kChunk);
            const RawResponse response = put(id, QString::number(index), bytes);
            if (response.status != 200) {
                // The warning carries the status and body into the test log, and the empty id
                // makes the caller's QVERIFY fail at the right place.
                qWarning() << "chunk" << index << "answered" << response.status << response.body;
                return {};
            }
            content->append(bytes);
        }
        return id;
    }

private slots:
    // Every test starts from a default harness; tests needing other options restart it through
    // startWith.
    void init() { startWith({}); }
    // Destroying the harness stops the service and releases its folders before the next test's
    // init.
    void cleanup() { _harness.reset(); }

    void initStoresTheSession()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // Column order here must match the expected list below, which is compared position by
        // position.
        const auto rows = sessions("upload_id, file_name, total_chunks, total_bytes, last_chunk, file_path, media_id, "
                                   "survey_id, media_type, gps_location, folder_name, created_at, completed");
        QCOMPARE(rows.size(), 1);
        // last_chunk starts at -1, meaning no chunk yet. folder_name joins the trimmed,
        // upper-cased vehicle number to the trimmed owner name with " - ". created_at is the
        // harness's fixed start time, and completed is 0.
        const QVariantList expected{id, "photo1.jpg", 3, 3 * kChunk, -1, tempFileOf(id), "media-1", "S1",
                                    "video", "19.07,72.87", "MH 12 AB 1234 - Ravi Kumar", ServiceHarness::kStartTime,
                                    0};
        // Both sides are compared as text, so an integer read back from SQLite matches its
        // expected number whatever QVariant type it arrives as.
        for (int column = 0; column < expected.size(); ++column)
            QCOMPARE(rows[0][column].toString(), expected[column].toString());
        QVERIFY(QFileInfo(tempFileOf(id)).isFile());
        // Init leaves an empty file; chunks grow it later.
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), 0);

        // Init also starts one active transfer of type "direct" that carries the untouched
        // metadata, not the folder name.
        const TransferList active = harness().transfers().currentActive();
        QCOMPARE(active.size(), 1);
        QCOMPARE(active[0]->fileName, "photo1.jpg");
        QCOMPARE(active[0]->transferType, "direct");
        QCOMPARE(active[0]->surveyId, "S1");
        QCOMPARE(active[0]->vehicleNumber, "mh 12 ab 1234");  // trimmed; upper case is the folder rule's
        QCOMPARE(active[0]->totalBytes, 3 * kChunk);
        QCOMPARE(lastChunk(id), -1);
    }

    void initDefaultsOfAbsentMembers()
    {
        // Only uid and fileName carry real values. totalChunks 0 and totalBytes -5 are taken as
        // given, and a null gpsLocation is stored as NULL instead of being refused.
        const QString id = openSession(ordered_json{{"uid", kUid.toStdString()},
                                             {"fileName", "a.jpg"},
                                             {"totalChunks", 0},
                                             {"totalBytes", -5},
                                             {"gpsLocation", nullptr}});
        QVERIFY(!id.isEmpty());
        const auto rows = sessions("media_id, survey_id, media_type, gps_location, folder_name, total_bytes");
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][0], QVariant(QString()));
        QCOMPARE(rows[0][1], QVariant(QString()));
        // With nothing given, the media type becomes "photo", the folder name "Unknown", and the
        // media and survey ids empty text rather than NULL.
        QCOMPARE(rows[0][2], QVariant("photo"));
        QVERIFY(!rows[0][3].isValid());  // NULL
        QCOMPARE(rows[0][4], QVariant("Unknown"));
        QCOMPARE(rows[0][5], QVariant(qint64(-5)));
        const TransferList active = harness().transfers().currentActive();
        QCOMPARE(active.size(), 1);
        QCOMPARE(active[0]->surveyId, QString());
        QCOMPARE(active[0]->vehicleNumber, QString());
        // A new transfer has moved no bytes yet.
        QCOMPARE(active[0]->transferredBytes, 0);
        QCOMPARE(active[0]->fileName, "a.jpg");
        QVERIFY(!id.isEmpty());
    }

    void initRefusesBadBodies_data()
    {
        // Each row holds a raw request body and a word the error text must contain. An empty word
        // matches any text, so the last three rows check only that init fails.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("totalChunks as text") << QByteArray(R"({"uid":"uid-asha","fileName":"a.jpg","totalChunks":"3","totalBytes":1})")
                                             << "totalChunks";
        QTest::newRow("totalBytes with a fraction") << QByteArray(R"({"uid":"uid-asha","fileName":"a.jpg","totalChunks":3,"totalBytes":1.5})")
                                                    << "totalBytes";
        // 18446744073709551615 is 2^64 − 1, beyond the largest signed 64-bit value, so it cannot
        // be read as a byte count.
        QTest::newRow("totalBytes beyond 64 bits") << QByteArray(R"({"uid":"uid-asha","fileName":"a.jpg","totalChunks":3,"totalBytes":18446744073709551615})")
                                                   << "totalBytes";
        QTest::newRow("no fileName") << QByteArray(R"({"uid":"uid-asha","totalChunks":3,"totalBytes":1})") << "fileName";
        QTest::newRow("fileName null") << QByteArray(R"({"uid":"uid-asha","fileName":null,"totalChunks":3,"totalBytes":1})")
                                       << "fileName";
        QTest::newRow("mediaType a number") << QByteArray(R"({"uid":"uid-asha","fileName":"a.jpg","totalChunks":3,"totalBytes":1,"mediaType":5})")
                                            << "mediaType";
        QTest::newRow("empty file name") << QByteArray(R"({"uid":"uid-asha","fileName":"","totalChunks":3,"totalBytes":1})")
                                         << "file name";
        // After JSON decoding the name is ..\evil.jpg, with a single backslash.
        QTest::newRow("backslash in file name") << QByteArray(R"({"uid":"uid-asha","fileName":"..\\evil.jpg","totalChunks":3,"totalBytes":1})")
                                                << "file name";
        QTest::newRow("slash in file name") << QByteArray(R"({"uid":"uid-asha","fileName":"../../evil.jpg","totalChunks":3,"totalBytes":1})")
                                            << "file name";
        QTest::newRow("file name ..") << QByteArray(R"({"uid":"uid-asha","fileName":"..","totalChunks":3,"totalBytes":1})")
                                      << "file name";
        QTest::newRow("uid a number") << QByteArray(R"({"uid":7,"fileName":"a.jpg","totalChunks":3,"totalBytes":1})") << "";
        QTest::newRow("not JSON") << QByteArray("fileName=a.jpg") << "";
        QTest::newRow("a JSON array") << QByteArray("[1,2]") << "";
    }

    void initRefusesBadBodies()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const RawResponse response = post("/upload/init", body);
        // Every refusal here answers 500 with the "Init failed: " prefix, and leaves no row, no
        // temporary file and no active transfer.
        QCOMPARE(response.status, 500);
        QVERIFY2(response.body.startsWith("Init failed: "), response.body.constData());
        QVERIFY2(QString::fromUtf8(response.body).contains(error), response.body.constData());
        QVERIFY(sessions("upload_id").isEmpty());
        QCOMPARE(filesBelow(harness().tempFolder()), QStringList());
        QVERIFY(harness().transfers().currentActive().isEmpty());
    }

    // Beside the session database (the default storage folder holds it) SQLite takes such a folder or file
    // for its own: a journal folder keeps it from opening at all, and no completion could file there.
    void initRefusesTheSessionDatabaseNames_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        // Template for folder-name refusals; %1 is the name after trimming and, for the vehicle
        // number, upper-casing.
        const QString folder = R"(Init failed: Invalid folder name: "%1" is the name of the session database's files)";
        QTest::newRow("owner") << "ownerName" << "upload_sessions.db-journal" << folder.arg("upload_sessions.db-journal");
        // The owner name is trimmed before the check, so " upload_sessions.db " is caught as
        // upload_sessions.db.
        QTest::newRow("owner, blanks around") << "ownerName" << " upload_sessions.db " << folder.arg("upload_sessions.db");
        // The vehicle number is upper-cased before the check, so the error quotes
        // UPLOAD_SESSIONS.DB-WAL; the refusal therefore does not depend on case.
        QTest::newRow("vehicle, upper-cased") << "vehicleNumber" << "upload_sessions.db-wal"
                                              << folder.arg("UPLOAD_SESSIONS.DB-WAL");
        QTest::newRow("survey id") << "surveyId" << "upload_sessions.db-shm" << folder.arg("upload_sessions.db-shm");
        QTest::newRow("file name") << "fileName" << "upload_sessions.db-journal"
                                   << R"(Init failed: Invalid file name: "upload_sessions.db-journal" is the name of the session database's files)";
    }

    void initRefusesTheSessionDatabaseNames()
    {
        QFETCH(QString, member);
        QFETCH(QString, value);
        QFETCH(QString, error);
        ordered_json body = initBody();
        // For folder members the vehicle number and owner name are removed, so the tested member
        // alone forms the folder name. The survey id row shows the survey id is then checked as
        // the folder name.
        if (member != "fileName") {
            body.erase("vehicleNumber");
            body.erase("ownerName");
        }
        body[member.toStdString()] = value.toStdString();
        const RawResponse response = post("/upload/init", QByteArray::fromStdString(body.dump()));
        QCOMPARE(response.status, 500);
        QCOMPARE(QString::fromUtf8(response.body), error);
        QVERIFY(sessions("upload_id").isEmpty());
        QCOMPARE(filesBelow(harness().tempFolder()), QStringList());
        QVERIFY(harness().transfers().currentActive().isEmpty());
    }

    void initRefusesNamesTooLongForTheFileSystem_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("vehicleNumber");
        QTest::addColumn<QString>("ownerName");
        QTest::addColumn<QString>("error");  // empty: taken, and the upload is filed
        // U+0915 takes three bytes in UTF-8, so 85 letters are 3 × 85 = 255 bytes, exactly the
        // limit.
        const QString ka85 = QString(85, QChar(0x0915));  // 85 Devanagari letters, 255 bytes
        QTest::newRow("file name of 256 bytes") << QString(256, 'a') << "" << "Ravi"
                                                << "Init failed: File name too long: 256 bytes in UTF-8, at most 255";
        // 86 letters are 3 × 86 = 258 bytes, one letter past the limit.
        QTest::newRow("file name of 86 Devanagari letters")
            << ka85 + QChar(0x0915) << "" << "Ravi" << "Init failed: File name too long: 258 bytes in UTF-8, at most 255";
        QTest::newRow("owner name of 86 Devanagari letters")
            << "a.jpg" << "" << ka85 + QChar(0x0915)
            << "Init failed: Folder name too long: 258 bytes in UTF-8, at most 255";
        // The folder is "MH12 - " followed by the owner: 4 + 3 + 249 = 256 bytes.
        QTest::newRow("vehicle number and owner name joined")
            << "a.jpg" << "mh12" << QString(249, 'r') << "Init failed: Folder name too long: 256 bytes in UTF-8, at most 255";
        QTest::newRow("file name of 255 bytes") << ka85 << "" << "Ravi" << "";
        // With 248 letters the same join is 4 + 3 + 248 = 255 bytes, so it is accepted.
        QTest::newRow("folder name of 255 bytes") << "a.jpg" << "mh12" << QString(248, 'r') << "";
    }

    void initRefusesNamesTooLongForTheFileSystem()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, vehicleNumber);
        QFETCH(QString, ownerName);
        QFETCH(QString, error);
        ordered_json body = initBody(fileName);
        body["vehicleNumber"] = vehicleNumber.toStdString();
        body["ownerName"] = ownerName.toStdString();

        // Accepted rows run a whole upload and completion, to show that a name at the limit really
        // can be filed on disk.
        if (error.isEmpty()) {
            QByteArray content;
            const QString id = uploadWholeFile(body, &content);
            QVERIFY(!id.isEmpty());
            QCOMPARE(complete(id).status, 200);
            // Same rule as the stored folder name: the owner alone without a vehicle number,
            // otherwise the upper-cased vehicle number, " - " and the owner.
            const QString folder = vehicleNumber.isEmpty() ? ownerName : vehicleNumber.toUpper() + " - " + ownerName;
            QVERIFY(readFile(QDir(harness().storageFolder()).filePath(folder + "/" + fileName)) == content);
            return;
        }
        const RawResponse response = post("/upload/init", QByteArray::fromStdString(body.dump()));
        // Length refusals answer 400, unlike the 500 of invalid names and bad bodies.
        QCOMPARE(response.status, 400);
        QCOMPARE(QString::fromUtf8(response.body), error);
        QVERIFY(sessions("upload_id").isEmpty());
        QCOMPARE(filesBelow(harness().tempFolder()), QStringList());
        QVERIFY(harness().transfers().currentActive().isEmpty());
    }

    // A control character in a name does not cut the error text short.
    void errorTextsShowControlCharacters()
    {
        ordered_json body = initBody();
        // The explicit length 6 keeps the NUL byte: a, NUL, slash, b, newline, c. Building from
        // the literal alone would stop at the NUL.
        body["fileName"] = std::string("a\0/b\nc", 6);
        const RawResponse response = post("/upload/init", QByteArray::fromStdString(body.dump()));
        QCOMPARE(response.status, 500);
        QCOMPARE(response.body, R"(Init failed: Invalid file name: "a\u0000/b\u000ac")");
    }

    void initOfAnotherAccountStoresNothing()
    {
        ordered_json body = initBody();
        body["uid"] = "uid-ravi";
        const RawResponse response = post("/upload/init", QByteArray::fromStdString(body.dump()));
        QCOMPARE(response.status, 403);
        // Unlike the other init refusals, a foreign account gets a JSON error body.
        QCOMPARE(response.body, R"({"error":"Unauthorized: paired UID mismatch"})");
        QVERIFY(sessions("upload_id").isEmpty());
        QCOMPARE(filesBelow(harness().tempFolder()), QStringList());
        QVERIFY(harness().transfers().currentActive().isEmpty());
    }

    void initWithoutTemporaryFolderKeepsTheRowOnly()
    {
        // Without its temporary folder, init cannot create the session's file.
        QVERIFY(QDir(harness().tempFolder()).removeRecursively());
        const RawResponse response = post("/upload/init", QByteArray::fromStdString(initBody().dump()));
        QCOMPARE(response.status, 500);
        QVERIFY2(response.body.startsWith("Init failed: cannot create"), response.body.constData());
        // The row is stored before the file creation fails, yet no active transfer is started.
        QCOMPARE(sessions("upload_id").size(), 1);
        QVERIFY(harness().transfers().currentActive().isEmpty());
    }

    void statusOfUnknownSessionAndHead()
    {
        // An unknown id on the status route is a plain-text 404.
        const auto unknown = fetch(port(), "GET", "/upload/no-such-id/status");
        QVERIFY(unknown);
        QCOMPARE(unknown->status, 404);
        QCOMPARE(unknown->body, "Session not found");

        const QString id = openSession();

        QVERIFY(!id.isEmpty());
        QVERIFY(put(id, "0", chunkBytes(0)).status == 200);
        // Chunk 1 carries only 10 bytes, yet it counts as whole, and the status answers lastChunk
        // 1.
        QVERIFY(put(id, "1", chunkBytes(1, 10)).status == 200);
        const auto get = fetch(port(), "GET", "/upload/" + id.toUtf8() + "/status");
        QVERIFY(get);
        QCOMPARE(get->body, R"({"lastChunk":1})");
        QCOMPARE(get->header("Content-Type"), "application/json");

        testing_support::RawHttpClient client(port());
        // Sent by hand, since HEAD must get the status route's headers without its JSON body;
        // readResponse(true) reads no body.
        client.send(testing_support::RawHttpClient::request("HEAD", "/upload/" + id.toUtf8() + "/status"));
        const auto head = client.readResponse(true);
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        QCOMPARE(head->header("Content-Type"), "application/json");
        // The length is 0 rather than that of the body a GET would carry.
        QCOMPARE(head->header("Content-Length"), "0");
        QVERIFY(head->body.isEmpty());
        // Nothing follows the header block, so a client reusing the connection would not misread
        // stray bytes.
        QVERIFY(client.unread().isEmpty());
    }

    void chunksInAnyOrderLandInTheirPlaces()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        const QByteArray first = chunkBytes(0);
        const QByteArray second = chunkBytes(1);
        const QByteArray last = chunkBytes(2, 12345);
        // Chunks are sent out of order, 0 then 2 then 1.
        QCOMPARE(put(id, "0", first).body, "OK");
        QCOMPARE(put(id, "2", last).body, "OK");
        QCOMPARE(lastChunk(id), 0);  // the phone resumes at the gap
        // The column records the highest index written, while lastChunk stops at the gap before
        // chunk 2.
        QCOMPARE(sessions("last_chunk"), QList<QVariantList>{{2}});
        QCOMPARE(put(id, "1", second).body, "OK");
        QCOMPARE(lastChunk(id), 2);
        // Each chunk landed at its index times kChunk, so the file reads in index order whatever
        // the sending order.
        QVERIFY(readFile(tempFileOf(id)) == first + second + last);
        // Every byte received counts: kChunk + kChunk + 12345.
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, 2 * kChunk + 12345);
    }

    void aTemporaryFolderOnRamfsTakesChunks()
    {
        // ramfs reports no blocks at all: its size is unknown, which must not refuse every chunk.
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        // The ramfs mount itself needs root, so the test is skipped where it fails.
        if (::mount("none", QFile::encodeName(mountPoint.path()).constData(), "ramfs", 0, nullptr) != 0)
            QSKIP("cannot mount ramfs here (needs root)");
        // A lazy unmount at scope end removes the mount even if files inside are still open.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mountPoint.path()).constData(), MNT_DETACH); });
        HarnessOptions options;
        options.tempFolder = mountPoint.path();
        startWith(options);
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        QCOMPARE(complete(id).status, 200);
        QVERIFY(readFile(QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar/photo1.jpg")) == content);
        // Stops the service before the guard unmounts its temporary folder; the guard, declared
        // earlier, is destroyed after this line.
        _harness.reset();
    }

    void aRepeatedChunkChangesNothingButTheByteCount()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        QCOMPARE(put(id, "0", chunkBytes(0)).status, 200);
        QCOMPARE(put(id, "1", chunkBytes(1, 500)).status, 200);
        // Snapshot of the file before chunk 0 is sent a second time.
        const QByteArray before = readFile(tempFileOf(id));
        QCOMPARE(put(id, "0", chunkBytes(0)).status, 200);
        QVERIFY(readFile(tempFileOf(id)) == before);
        QCOMPARE(lastChunk(id), 1);
        // The file stays the same, but the repeated chunk counts again: kChunk + 500 + kChunk.
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, 2 * kChunk + 500);
    }

    void aChunkFarBeyondTheEndLeavesAGapOfZeros()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // Chunk 10 alone, 100 bytes, while the file is still empty.
        const QByteArray body = chunkBytes(10, 100);
        QCOMPARE(put(id, "10", body).status, 200);
        // Writing at 10 * kChunk stretches the file to 10 * kChunk + 100 bytes; the first 4096
        // bytes of the gap are checked to read as zeros.
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), 10 * kChunk + 100);
        QFile file(tempFileOf(id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(4096) == QByteArray(4096, '\0'));
        QVERIFY(file.seek(10 * kChunk));
        QVERIFY(file.readAll() == body);
        QCOMPARE(lastChunk(id), -1);  // chunk 0 never came
        // The column still records 10 although the phone would resume from the start.
        QCOMPARE(sessions("last_chunk"), QList<QVariantList>{{10}});
    }

    void aSignedIndexIsAccepted()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // "+0" and "0001" are read as 0 and 1, so chunk 1 starts at kChunk and the file is kChunk
        // + 10 bytes.
        QCOMPARE(put(id, "+0", chunkBytes(0, 10)).status, 200);
        QCOMPARE(put(id, "0001", chunkBytes(1, 10)).status, 200);
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), kChunk + 10);
        QCOMPARE(lastChunk(id), 1);
    }

    void badIndexesFailTheTransfer_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::newRow("a word") << "abc";
        QTest::newRow("a fraction") << "1.5";
        QTest::newRow("hexadecimal") << "0x1";
        QTest::newRow("exponent") << "1e3";
        // %20 is an encoded blank in front of the 1.
        QTest::newRow("a blank") << "%201";
        QTest::newRow("a sign alone") << "-";
        QTest::newRow("negative") << "-1";
        QTest::newRow("beyond 64 bits") << "99999999999999999999";
        // The smallest 64-bit value is negative, like -1, and so is refused too.
        QTest::newRow("smallest 64-bit value") << "-9223372036854775808";
        // The number fits in 64 bits, but its byte offset does not. Taking the 5242880 bytes
        // announced below as a chunk's worth, 1759218604442 × 5242880 is above 2^63 − 1.
        QTest::newRow("offset beyond 64 bits") << "1759218604442";
        // The largest 64-bit index likewise has an offset far beyond 64 bits.
        QTest::newRow("largest 64-bit value") << "9223372036854775807";
    }

    void badIndexesFailTheTransfer()
    {
        QFETCH(QString, segment);
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // A first 10-byte chunk gives the failed transfer a known byte count.
        QCOMPARE(put(id, "0", chunkBytes(0, 10)).status, 200);
        const RawResponse response = put(id, segment, chunkBytes(5, 10));
        QCOMPARE(response.status, 500);
        QVERIFY2(response.body.startsWith("Chunk error: "), response.body.constData());
        // The bad chunk wrote nothing; the file is still the 10 bytes of chunk 0.
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), 10);
        QCOMPARE(lastChunk(id), 0);
        // A bad index fails the active transfer and moves it to the recent list.
        QVERIFY(harness().transfers().currentActive().isEmpty());
        const auto failed = recentTransfer();
        QVERIFY(failed);
        // mid(13) drops the 13 characters of "Chunk error: ", leaving the reason recorded on the
        // transfer.
        QCOMPARE(failed->error, QString::fromUtf8(response.body.mid(13)));
        QCOMPARE(failed->transferredBytes, 10);

        // The upload may go on after a failed chunk.
        QCOMPARE(put(id, "1", chunkBytes(1, 10)).status, 200);
        // The session survived its transfer's failure and goes on counting.
        QCOMPARE(lastChunk(id), 1);
    }

    void aWordIndexFailsTheTransferEvenWithoutASession()
    {
        // An active transfer under the id "ghost" with no session row behind it.
        harness().transfers().startTransfer("x.jpg", "ghost", "direct", QString(), 100);
        const RawResponse response = put("ghost", "abc", "bytes");
        QCOMPARE(response.status, 500);
        // The ghost gets a chunk error, not 404, so the index is refused before any session is
        // looked up.
        QCOMPARE(response.body, "Chunk error: Invalid chunk index: abc");
        QVERIFY(harness().transfers().currentActive().isEmpty());
        QCOMPARE(recentTransfer()->error, "Invalid chunk index: abc");
    }

    void aChunkAfterItsMediaWasDeletedIsNotFound()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        QCOMPARE(put(id, "0", chunkBytes(0)).status, 200);
        const ordered_json deletion{{"uid", kUid.toStdString()}, {"mediaId", "media-1"}};
        // Deleting the media by its id also ends the upload session that carries it.
        QCOMPARE(post("/media/delete", QByteArray::fromStdString(deletion.dump())).status, 200);
        const RawResponse response = put(id, "1", chunkBytes(1));
        QCOMPARE(response.status, 404);
        QCOMPARE(response.body, "Session not found");
        // The session took its temporary file with it, and the late chunk made no new one.
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
    }

    void aChunkOfAnUnknownSessionIsNotFound()
    {
        // Unlike the word index above, a valid index on an unknown session answers 404 and leaves
        // the transfer active.
        harness().transfers().startTransfer("x.jpg", "ghost", "direct", QString(), 100);
        const RawResponse response = put("ghost", "0", "bytes");
        QCOMPARE(response.status, 404);
        QCOMPARE(response.body, "Session not found");
        QCOMPARE(harness().transfers().currentActive().size(), 1);
        QVERIFY(!QFileInfo::exists(tempFileOf("ghost")));
    }

    void aChunkInChunkedFramingIsWrittenWhole_data()
    {
        QTest::addColumn<qint64>("size");
        // 300000 bytes go as four 65536-byte pieces, sized "10000" in hex, and one of 37856 bytes,
        // sized "93e0".
        QTest::newRow("short") << qint64(300'000);
        // Larger than the receiver's window: the reading waits for the writes.
        QTest::newRow("whole chunk") << kChunk;
    }

    void aChunkInChunkedFramingIsWrittenWhole()
    {
        QFETCH(qint64, size);
        // No declared length: the receiver learns it at the body's end, and writes as it does for any chunk.
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        QCOMPARE(put(id, "0", chunkBytes(0)).status, 200);
        const QByteArray bytes = chunkBytes(1, size);
        // No Content-Length header: the body length is known only when the zero-size piece ends
        // it.
        QByteArray request = "PUT /upload/" + id.toUtf8() + "/1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Each piece is framed as its size in hex, CRLF, the bytes and CRLF.
        for (qsizetype at = 0; at < bytes.size(); at += 65536) {
            const QByteArray piece = bytes.mid(at, 65536);
            request += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        }
        // The zero-size piece and the blank line end the chunked body.
        request += "0\r\n\r\n";
        testing_support::RawHttpClient client(port());
        client.send(request);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, "OK");
        QFile file(tempFileOf(id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.seek(kChunk));
        QVERIFY(file.readAll() == bytes);
        QCOMPARE(lastChunk(id), 1);
        // Chunk 0 counted kChunk and this chunk its own size.
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, kChunk + size);
    }

    // A chunk without bytes still counts, and makes its file when that went missing.
    void anEmptyChunkCounts_data()
    {
        QTest::addColumn<QByteArray>("framing");  // what follows the request line and path
        // The blank line ends the header block at once: no length, no body.
        QTest::newRow("no body") << QByteArray("\r\n");
        // A chunked body made only of its zero-size ending piece.
        QTest::newRow("chunked framing") << QByteArray("Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    }

    void anEmptyChunkCounts()
    {
        QFETCH(QByteArray, framing);
        const auto send = [&](const QString &uploadId) {
            testing_support::RawHttpClient client(port());
            // The framing follows the Host header, so each row finishes the header block its own
            // way.
            client.send("PUT /upload/" + uploadId.toUtf8() + "/0 HTTP/1.1\r\nHost: x\r\n" + framing);
            return client.readResponse().value_or(RawResponse{});
        };
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // The session's file is removed so the empty chunk has to create it again.
        QVERIFY(QFile::remove(tempFileOf(id)));

        const RawResponse response = send(id);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, "OK");
        QVERIFY(QFileInfo::exists(tempFileOf(id)));
        // Zero bytes still count as chunk 0.
        QCOMPARE(lastChunk(id), 0);

        const RawResponse unknown = send("ghost");
        QCOMPARE(unknown.status, 404);
        QCOMPARE(unknown.body, "Session not found");
        // An unknown session gets 404, and no file is made under its id.
        QVERIFY(!QFileInfo::exists(tempFileOf("ghost")));
    }

    void aChunkCutOffMidwayCountsForNothing()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        const QByteArray bytes = chunkBytes(0);
        {
            testing_support::RawHttpClient client(port());
            // The header announces kChunk bytes but only 3 MiB follow. Leaving the block destroys
            // the client and closes the connection before the rest arrives.
            client.send("PUT /upload/" + id.toUtf8() + "/0 HTTP/1.1\r\nContent-Length: " + QByteArray::number(kChunk)
                        + "\r\n\r\n" + bytes.left(3 * 1024 * 1024));
            // In the file: the server read every byte sent before the cut.
            QTRY_COMPARE(QFileInfo(tempFileOf(id)).size(), 3 * 1024 * 1024);
        }
        // Bytes of the cut chunk sit in the file, yet the chunk neither counts nor adds to the
        // transfer.
        QCOMPARE(lastChunk(id), -1);
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, 0);

        // Sent again whole, it lands as if the first try had never been.
        QCOMPARE(put(id, "0", bytes).status, 200);
        // The whole chunk overwrote the partial one, so the file is exactly its bytes.
        QVERIFY(readFile(tempFileOf(id)) == bytes);
        QCOMPARE(lastChunk(id), 0);
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, kChunk);
    }

    void aChunkLargerThanTheChunkSizeIsRefused()
    {
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        // One byte over the chunk size.
        const RawResponse response = put(id, "0", QByteArray(kChunk + 1, 'x'));
        QCOMPARE(response.status, 413);
        // The refused chunk wrote nothing, counted nothing and left the transfer active.
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), 0);
        QCOMPARE(lastChunk(id), -1);
        QCOMPARE(harness().transfers().currentActive().first()->transferredBytes, 0);
    }

    // A body where none belongs (a chunk's worth announced to a route that takes none) is answered from its
    // header block alone, in the route's form, and none of it is read; the session is untouched.
    void aBodyWhereNoneBelongsIsRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        // 5242880 bytes announced by length.
        const QByteArray declared = "Content-Length: 5242880\r\n\r\n";
        // A chunked body whose first one-byte piece is sent without any ending piece.
        const QByteArray chunked = "Transfer-Encoding: chunked\r\n\r\n1\r\nx\r\n";
        const QByteArray noBody = "Request takes no body";
        QTest::newRow("GET /ping") << QByteArray("GET") << QByteArray("/ping") << declared << 413 << noBody;
        // A HEAD answer carries no body, only the status and headers.
        QTest::newRow("HEAD /ping") << QByteArray("HEAD") << QByteArray("/ping") << declared << 413 << QByteArray();
        QTest::newRow("status") << QByteArray("GET") << QByteArray("/upload/ID/status") << declared << 413 << noBody;
        QTest::newRow("completion") << QByteArray("POST") << QByteArray("/upload/ID/complete") << declared << 413
                                    << "Complete failed: " + noBody;
        QTest::newRow("completion, chunked") << QByteArray("POST") << QByteArray("/upload/ID/complete") << chunked
                                             << 413 << "Complete failed: " + noBody;
        // DELETE has no route at this path, so the answer is the generic route refusal.
        QTest::newRow("DELETE") << QByteArray("DELETE") << QByteArray("/upload/ID/0") << declared << 404
                                << QByteArray("Route not found");
        QTest::newRow("unknown path") << QByteArray("PUT") << QByteArray("/nowhere") << declared << 404
                                      << QByteArray("Route not found");
    }

    void aBodyWhereNoneBelongsIsRefusedUnread()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, framing);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        const QString id = openSession();
        QVERIFY(!id.isEmpty());
        testing_support::RawHttpClient client(port());
        // The ID placeholder is replaced in place by the session's real id.
        client.send(method + ' ' + path.replace("ID", id.toUtf8()) + " HTTP/1.1\r\nHost: pc\r\n" + framing);
        // For HEAD no body is read, since none is sent.
        const auto response = client.readResponse(method == "HEAD");
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, answer);
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        // Instead of reading the unwanted body, the server closes the connection.
        QVERIFY(client.waitForClosed());
        QCOMPARE(lastChunk(id), -1);
        // The session got no chunk, and its transfer is still active.
        QVERIFY(!harness().transfers().currentActive().isEmpty());
    }

    void completionFilesTheUpload_data()
    {
        QTest::addColumn<QString>("folderName");  // "<null>": a row of an older database
        QTest::addColumn<QString>("surveyId");
        QTest::addColumn<QString>("mediaId");
        QTest::addColumn<bool>("customStorage");
        QTest::addColumn<QString>("expectedFolder");  // below the storage folder
        QTest::addColumn<QString>("expectedDocument");
        QTest::newRow("survey folder name") << "MH 12 AB 1234 - Ravi Kumar" << "S1" << "media-1" << false
                                            << "MH 12 AB 1234 - Ravi Kumar" << "user_uploads/uid-asha/files/media-1";
        QTest::newRow("survey id when no folder name") << "" << "S1" << "media-1" << false << "S1"
                                                       << "user_uploads/uid-asha/files/media-1";
        // NULL columns leave the file in the storage folder itself, and a media id is generated
        // for the document.
        QTest::newRow("NULL columns of an older row") << "<null>" << "<null>" << "<null>" << false << ""
                                                      << "user_uploads/uid-asha/files/generated-1";
        QTest::newRow("storage folder itself, new document") << "" << "" << "" << false << ""
                                                             << "user_uploads/uid-asha/files/generated-1";
        // The file goes below the chosen folder instead of the harness's storage folder.
        QTest::newRow("chosen storage folder") << "Unknown" << "" << "media-9" << true << "Unknown"
                                               << "user_uploads/uid-asha/files/media-9";
    }

    void completionFilesTheUpload()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, surveyId);
        QFETCH(QString, mediaId);
        QFETCH(bool, customStorage);
        QFETCH(QString, expectedFolder);
        QFETCH(QString, expectedDocument);

        QTemporaryDir chosen;
        QString storage = harness().storageFolder();
        if (customStorage) {
            storage = chosen.filePath("media");
            // The preference is set before the upload starts, and the completion files under it.
            harness().preferences().setString("custom_media_directory", storage);
        }
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        // "<null>" becomes SQL NULL; any other value becomes a quoted literal.
        const auto sqlText = [](const QString &value) {
            return value == "<null>" ? QStringLiteral("NULL") : "'" + value + "'";
        };
        // There is no WHERE clause: the single session row is the one this test opened.
        RawSqlite(harness().databasePath())
            .exec(QStringLiteral("UPDATE upload_sessions SET folder_name = %1, survey_id = %2, media_id = %3")
                      .arg(sqlText(folderName), sqlText(surveyId), sqlText(mediaId)));

        const RawResponse response = complete(id);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, R"({"success":true})");
        QCOMPARE(response.header("Content-Type"), "application/json");

        // The folder is taken from folder_name if set, otherwise from survey_id, otherwise the
        // storage folder itself.
        const QString destination = QDir(QDir(storage).filePath(expectedFolder)).filePath("photo1.jpg");
        QVERIFY(readFile(destination) == content);
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
        QCOMPARE(sessions("completed"), QList<QVariantList>{{1}});
        QCOMPARE(lastChunk(id), 2);  // a completed session still answers

        // Exactly one cloud write per completion.
        QCOMPARE(harness().database()->writesAsked.size(), 1);
        const RecordingDatabase::Write &write = harness().database()->writesAsked.first();
        QCOMPARE(write.path, expectedDocument);
        QVERIFY(write.mode == cloud::WriteMode::Merge);
        // Merge fields: the file name, status "downloaded", source "lan", and a server timestamp.
        const cloud::Map expectedFields{{"fileName", "photo1.jpg"},
                                        {"status", "downloaded"},
                                        {"source", "lan"},
                                        {"downloadedAt", cloud::ServerTimestamp{}}};
        QVERIFY(write.fields == expectedFields);

        QVERIFY(harness().transfers().currentActive().isEmpty());
        const auto done = recentTransfer();
        QVERIFY(done);
        QCOMPARE(done->savedPath, destination);
        QVERIFY(!done->error);
        // The transfer ends at the 3 * kChunk declared at init, although the chunks held 2 *
        // kChunk + 1000 bytes.
        QCOMPARE(done->transferredBytes, 3 * kChunk);
    }

    void completionReplacesAnEarlierFile_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::newRow("same file system") << false;
        QTest::newRow("temporary folder on another file system") << true;
    }

    void completionReplacesAnEarlierFile()
    {
        QFETCH(bool, acrossFileSystems);
        // Restarts with the temporary folder on another file system, so the file has to cross file
        // systems.
        if (acrossFileSystems)
            startOnAnotherFileSystem();
        const QString folder = QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar");
        const QString destination = QDir(folder).filePath("photo1.jpg");
        // An earlier file at the destination, which the completion must replace.
        writeFile(destination, "an earlier photo");
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());

        const RawResponse response = complete(id);
        QCOMPARE(response.status, 200);
        QVERIFY(readFile(destination) == content);
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
        QCOMPARE(filesBelow(folder), QStringList{"photo1.jpg"});  // no copy left half-way
        QCOMPARE(sessions("completed"), QList<QVariantList>{{1}});
        QCOMPARE(recentTransfer()->savedPath, destination);
    }

    void aFileThatCannotBePlacedKeepsEverything_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::newRow("same file system") << false;
        QTest::newRow("temporary folder on another file system") << true;
    }

    void aFileThatCannotBePlacedKeepsEverything()
    {
        QFETCH(bool, acrossFileSystems);
        if (acrossFileSystems)
            startOnAnotherFileSystem();
        const QString folder = QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar");
        const QString destination = QDir(folder).filePath("photo1.jpg");
        writeFile(destination, "an earlier photo");
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());

        {
            // The folder stays write-protected only inside these braces.
            WriteProtectedFolder protectedFolder(folder);
            if (!protectedFolder.isProtected())
                QSKIP(qPrintable("cannot write-protect a folder here: " + protectedFolder.failure()));
            const RawResponse response = complete(id);
            QCOMPARE(response.status, 500);
            QVERIFY2(response.body.startsWith("Complete failed: "), response.body.constData());
            QCOMPARE(readFile(destination), "an earlier photo");
            // The temporary file still holds the whole upload, ready for a retry.
            QVERIFY(readFile(tempFileOf(id)) == content);
            QCOMPARE(filesBelow(folder), QStringList{"photo1.jpg"});
            // The session stays open: completed is still 0.
            QCOMPARE(sessions("completed"), QList<QVariantList>{{0}});
            // The cloud write is asked only after the file is placed.
            QVERIFY(harness().database()->writesAsked.isEmpty());
            // mid(17) drops the 17 characters of "Complete failed: ".
            QCOMPARE(recentTransfer()->error, QString::fromUtf8(response.body.mid(17)));
        }

        // Once the folder takes files again, the same session completes.
        QCOMPARE(complete(id).status, 200);
        // The same session completes once the folder takes files again.
        QVERIFY(readFile(destination) == content);
        QCOMPARE(sessions("completed"), QList<QVariantList>{{1}});
    }

    void aFailedOrSlowCloudWriteLeavesTheFileFiled_data()
    {
        QTest::addColumn<int>("writes");
        QTest::addColumn<bool>("withCloudApp");
        QTest::addColumn<QString>("error");
        QTest::newRow("write fails") << int(RecordingDatabase::Writes::Fail) << true
                                     << "[cloud_firestore/unavailable] The service is currently unavailable.";
        // The timeout text names the 300 ms set in the options below.
        QTest::newRow("write never answers") << int(RecordingDatabase::Writes::NeverAnswer) << true
                                             << "The cloud write timed out after 300 ms";
        // With no cloud app the error text varies, so only the prefix is checked.
        QTest::newRow("no cloud app") << 0 << false << "";
    }

    void aFailedOrSlowCloudWriteLeavesTheFileFiled()
    {
        QFETCH(int, writes);
        QFETCH(bool, withCloudApp);
        QFETCH(QString, error);
        HarnessOptions options;
        options.withCloudApp = withCloudApp;
        // A short timeout keeps the never-answering row from stalling the test.
        options.cloudWriteTimeout = std::chrono::milliseconds(300);
        startWith(options);
        if (withCloudApp)
            harness().database()->writes = RecordingDatabase::Writes(writes);

        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        // While paired, the account is known without the cloud app, so the pairing is cleared
        // here.
        if (!withCloudApp)
            harness().service().setPairedUid(QString());  // now the account lookup needs the cloud app
        const RawResponse response = complete(id);
        // The answer is 500 although the file was filed.
        QCOMPARE(response.status, 500);
        QVERIFY2(response.body.startsWith("Complete failed: " + error.toUtf8()), response.body.constData());
        const QString destination =
            QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar/photo1.jpg");
        QVERIFY(readFile(destination) == content);
        // The session counts as completed even though the cloud write failed.
        QCOMPARE(sessions("completed"), QList<QVariantList>{{1}});
        QVERIFY(harness().transfers().currentActive().isEmpty());
        QCOMPARE(recentTransfer()->error, QString::fromUtf8(response.body.mid(17)));
        // The failed transfer records no saved path.
        QVERIFY(!recentTransfer()->savedPath);
    }

    void completionWithoutAnAccountWritesNoDocument()
    {
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        // The session was opened while paired; the pairing is gone by the time it completes.
        harness().service().setPairedUid(QString());
        // With the pairing gone the completion still files the upload and answers 200, but asks
        // for no cloud write.
        const RawResponse response = complete(id);
        QCOMPARE(response.status, 200);
        QVERIFY(harness().database()->writesAsked.isEmpty());
        QVERIFY(readFile(QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar/photo1.jpg")) == content);
    }

    void completionOfASignedInAccountWithoutPairing()
    {
        harness().service().setPairedUid(QString());
        // A signed-in account stands in for the pairing.
        harness().auth()->current = cloud::Account{"uid-signed-in", std::nullopt, std::nullopt, std::nullopt};
        QByteArray content;
        ordered_json body = initBody();
        body["uid"] = "uid-signed-in";
        const QString id = uploadWholeFile(body, &content);
        QVERIFY(!id.isEmpty());
        QCOMPARE(complete(id).status, 200);
        QCOMPARE(harness().database()->writesAsked.size(), 1);
        // The document path uses the signed-in account's uid.
        QCOMPARE(harness().database()->writesAsked.first().path, "user_uploads/uid-signed-in/files/media-1");
    }

    void aSecondCompletionKeepsTheFileAndWritesTheRecordAgain()
    {
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        QCOMPARE(complete(id).status, 200);
        const QString destination =
            QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar/photo1.jpg");
        // A late chunk writes nothing: the session is closed.
        QCOMPARE(put(id, "0", chunkBytes(7, 100)).status, 404);
        // Snapshot for checking that the second completion leaves the recent list alone.
        const TransferList recentBefore = harness().transfers().currentRecent();
        // Counts every change the transfer manager announces to its recent list.
        QSignalSpy recentEvents(&harness().transfers(), &TransferManager::recentStream);

        const RawResponse response = complete(id);
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, R"({"success":true})");
        QVERIFY(readFile(destination) == content);
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
        // The merge is written again, the same document with the same fields.
        QCOMPARE(harness().database()->writesAsked.size(), 2);
        QCOMPARE(harness().database()->writesAsked[1].path, harness().database()->writesAsked[0].path);
        QCOMPARE(harness().database()->writesAsked[1].mode, cloud::WriteMode::Merge);
        // Delivers any queued signal before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(recentEvents.size(), 0);
        // The recent list is unchanged: no new or changed record.
        QCOMPARE(harness().transfers().currentRecent(), recentBefore);
    }

    void aRetriedCompletionWritesTheRecordThatFailed()
    {
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        const QString destination =
            QDir(harness().storageFolder()).filePath("MH 12 AB 1234 - Ravi Kumar/photo1.jpg");
        // The cloud write now fails, so the completion answers 500 after filing the file.
        harness().database()->writes = RecordingDatabase::Writes::Fail;
        QCOMPARE(complete(id).status, 500);
        // The failed completion is recorded with an error.
        QVERIFY(recentTransfer()->error);

        // Still failing: the retry says so.
        const RawResponse stillFailing = complete(id);
        QCOMPARE(stillFailing.status, 500);
        QVERIFY2(stillFailing.body.startsWith("Complete failed: [cloud_firestore/unavailable]"),
                 stillFailing.body.constData());
        QVERIFY(recentTransfer()->error);

        harness().database()->writes = RecordingDatabase::Writes::Accept;
        QSignalSpy recentEvents(&harness().transfers(), &TransferManager::recentStream);
        const RawResponse response = complete(id);
        QCOMPARE(response.status, 200);
        // Three writes in all: two failed and one accepted.
        QCOMPARE(harness().database()->writesAsked.size(), 3);
        QCOMPARE(harness().database()->writesAsked.last().path, "user_uploads/uid-asha/files/media-1");
        QCOMPARE(harness().database()->writesAsked.last().fields.value("status"), cloud::Value("downloaded"));
        QVERIFY(readFile(destination) == content);
        // The failed record became the completed one.
        QTRY_COMPARE(recentEvents.size(), 1);
        // The failed record was replaced, not joined by a second one.
        const TransferList recent = harness().transfers().currentRecent();
        QCOMPARE(recent.size(), 1);
        QVERIFY(!recent.first()->error);
        QCOMPARE(recent.first()->savedPath, std::optional<QString>(destination));
        // A completed transfer shows all its declared bytes moved.
        QCOMPARE(recent.first()->transferredBytes, recent.first()->totalBytes);
    }

    void completionOfAnUnknownSessionIsNotFound()
    {
        // An active transfer under an id with no session.
        harness().transfers().startTransfer("x.jpg", "ghost", "direct", QString(), 100);
        const RawResponse response = complete("ghost");
        QCOMPARE(response.status, 404);
        QCOMPARE(response.body, "Session not found");
        // The 404 leaves that transfer active.
        QCOMPARE(harness().transfers().currentActive().size(), 1);
    }

    void completionRefusesUnsafeNamesOfOlderRows_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("reasonEnding");
        // An empty reason ending matches any text.
        QTest::newRow("file name with a slash") << "file_name" << "../escape.jpg" << QByteArray();
        QTest::newRow("folder name ..") << "folder_name" << ".." << QByteArray();
        QTest::newRow("survey id with a colon") << "survey_id" << "C:" << QByteArray();
        // Names the session database uses in the storage folder.
        const QByteArray databaseName = "is the name of the session database's files";
        QTest::newRow("folder of the journal's name") << "folder_name" << "upload_sessions.db-journal" << databaseName;
        QTest::newRow("survey id of the database's name") << "survey_id" << "upload_sessions.db" << databaseName;
        QTest::newRow("file of the log's name") << "file_name" << "upload_sessions.db-wal" << databaseName;
    }

    void completionRefusesUnsafeNamesOfOlderRows()
    {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QByteArray, reasonEnding);
        QByteArray content;
        const QString id = uploadWholeFile(initBody(), &content);
        QVERIFY(!id.isEmpty());
        RawSqlite db(harness().databasePath());
        // With folder_name cleared, the survey id decides the folder and is the name checked.
        if (column == "survey_id")
            db.exec("UPDATE upload_sessions SET folder_name = NULL");
        // Writes the unsafe value straight into the row, past init's checks, as an older row could
        // hold it.
        db.exec(QStringLiteral("UPDATE upload_sessions SET %1 = '%2'").arg(column, value));

        const RawResponse response = complete(id);
        QCOMPARE(response.status, 500);
        QVERIFY2(response.body.startsWith("Complete failed: Invalid "), response.body.constData());
        QVERIFY2(response.body.endsWith(reasonEnding), response.body.constData());
        QVERIFY(readFile(tempFileOf(id)) == content);
        // No folder was created below the storage folder.
        QCOMPARE(QDir(harness().storageFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        // Files whose names start with upload_sessions.db belong to the session database there and
        // are left out.
        const QStringList stored = filesBelow(harness().storageFolder()).filter(QRegularExpression("^(?!upload_sessions\\.db)"));
        QCOMPARE(stored, QStringList());
        // ../escape.jpg would resolve into the documents folder; nothing may appear there.
        QVERIFY(!QFileInfo::exists(QDir(harness().documentsFolder()).filePath("escape.jpg")));
        // The session stays open.
        QCOMPARE(sessions("completed"), QList<QVariantList>{{0}});
    }

private:
    // Restarts the harness with its temporary folder on another file system than the storage folder.
    void startOnAnotherFileSystem()
    {
        // Finds a file-system root different from that of the system temporary folder, or gives
        // empty text.
        const QString root = otherFileSystemRoot(QDir::tempPath());
        if (root.isEmpty())
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        // Kept in a member so the folder lasts as long as the harness using it.
        _otherFileSystem = std::make_unique<QTemporaryDir>(root + "/uploads-test-XXXXXX");
        QVERIFY(_otherFileSystem->isValid());
        HarnessOptions options;
        options.tempFolder = _otherFileSystem->path();
        startWith(options);
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(UploadRoutesTest)
#include "tst_upload_routes.moc"
