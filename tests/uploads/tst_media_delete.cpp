/*
 * Drives the media-delete route of a running service over HTTP and checks what it removes from the
 * storage folder and from the upload_sessions table. Before each test, init starts a fresh harness
 * paired to kUid and seeds three rows: u1 and u2 share media-1 under different file names, and u3
 * holds media-2 under photo1.jpg. That way the remaining ids show whether rows went by media id or
 * by file name. deleteMedia posts a JSON body, and each test then checks which files remain on
 * disk and which rows remain, through sessionIds.
 */
#include "app/core/services/http_server_service.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/raw_sqlite.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using nlohmann::ordered_json;
using testing_support::fetch;
using testing_support::RawResponse;
using testing_support::RawSqlite;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;
using testing_support::chunkBytes;

namespace {

const QString kUid = QStringLiteral("uid-asha");

// Parent folders are made first, since QFile does not create them; if the open fails, nothing is
// written and no error is raised.
void writeFile(const QString &path, const QByteArray &bytes = "photo")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

}  // namespace

class MediaDeleteTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceHarness> _harness;
    // Lies outside the storage folder and holds the targets of the links that the search must not
    // follow.
    QTemporaryDir _outside;

    ServiceHarness &harness() { return *_harness; }
    QString storage(const QString &relative = {}) { return QDir(harness().storageFolder()).filePath(relative); }

    // A failed fetch gives a default RawResponse, so the checks fail on its status and body
    // instead of dereferencing an empty optional.
    RawResponse deleteMedia(ordered_json body)
    {
        return fetch(_harness->port(), "POST", "/media/delete", QByteArray::fromStdString(body.dump()),
                     {{"Content-Type", "application/json"}})
            .value_or(RawResponse{});
    }

    // Session rows as (upload id, media id, file name, completed).
    void insertSession(const QString &uploadId, const QString &mediaId, const QString &fileName, int completed)
    {
        // The values are spliced into the SQL text as they are, so the ids and names passed in
        // must contain no single quote; completed goes in as a bare number.
        RawSqlite(harness().databasePath())
            .exec(QStringLiteral("INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, "
                                 "file_path, media_id, created_at, completed) VALUES ('%1', '%2', 1, 1, '/nowhere', "
                                 "'%3', 1, %4)")
                      .arg(uploadId, fileName, mediaId)
                      .arg(completed));
    }

    QStringList sessionIds()
    {
        // The ids are sorted so that comparisons do not depend on the order in which the query
        // returns rows.
        QStringList ids;
        for (const QVariantList &row : RawSqlite(harness().databasePath()).rows("SELECT upload_id FROM upload_sessions"))
            ids << row[0].toString();
        ids.sort();
        return ids;
    }

private slots:
    void init()
    {
        // A fresh harness and database for each test, so the rows deleted by one test never affect
        // the next.
        _harness = std::make_unique<ServiceHarness>();
        _harness->service().setPairedUid(kUid);
        _harness->start();
        insertSession("u1", "media-1", "photo1.jpg", 1);
        insertSession("u2", "media-1", "other.jpg", 0);
        insertSession("u3", "media-2", "photo1.jpg", 1);
    }

    void cleanup() { _harness.reset(); }

    // Three candidate places are tried: the folderName folder, the surveyId folder and the storage
    // root, and all three copies go. The copy under Another Survey survives, so a search is not
    // run once a candidate was found. Rows go by media id: u1 and u2 are removed even though u2
    // names other.jpg, and u3 stays despite sharing photo1.jpg.
    void everyCandidateIsDeleted()
    {
        const QStringList candidates{storage("MH 12 - Ravi/photo1.jpg"), storage("S1/photo1.jpg"), storage("photo1.jpg")};
        for (const QString &path : candidates)
            writeFile(path);
        writeFile(storage("Another Survey/photo1.jpg"));  // not a candidate, and the search is not needed

        const RawResponse response = deleteMedia({{"uid", "uid-asha"},
                                                  {"mediaId", "media-1"},
                                                  {"fileName", "photo1.jpg"},
                                                  {"surveyId", "S1"},
                                                  {"folderName", "MH 12 - Ravi"}});
        QCOMPARE(response.status, 200);
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        for (const QString &path : candidates)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        QVERIFY(QFileInfo::exists(storage("Another Survey/photo1.jpg")));
        // By media id only, although a file name was given too.
        QCOMPARE(sessionIds(), QStringList{"u3"});
    }

    // No candidate holds a file here: S1/photo1.jpg is a folder and the root has none, so the
    // search runs. Exactly one of the two exact matches is deleted, and which one is left open.
    // The upper-case name does not match. Rows go by file name, so u1 and u3 go and u2 stays.
    void theSearchDeletesTheFirstMatchOnly()
    {
        writeFile(storage("Survey A/photo1.jpg"));
        writeFile(storage("Survey B/deeper/photo1.jpg"));
        writeFile(storage("Survey C/PHOTO1.JPG"));  // case counts
        QDir().mkpath(storage("S1/photo1.jpg"));     // a folder of that name is no file

        const RawResponse response =
            deleteMedia({{"uid", "uid-asha"}, {"fileName", "photo1.jpg"}, {"surveyId", "S1"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        const int left = int(QFileInfo::exists(storage("Survey A/photo1.jpg")))
            + int(QFileInfo::exists(storage("Survey B/deeper/photo1.jpg")));
        QCOMPARE(left, 1);
        QVERIFY(QFileInfo::exists(storage("Survey C/PHOTO1.JPG")));
        QVERIFY(QFileInfo(storage("S1/photo1.jpg")).isDir());
        // Without a media id the rows go by file name.
        QCOMPARE(sessionIds(), QStringList{"u2"});
    }

    // One link points to a folder and one to a file outside storage. Neither is followed nor
    // removed, and since no real file matches, deleted is false.
    void theSearchFollowsNoLinks()
    {
        const QString outsideFolder = _outside.filePath("elsewhere");
        writeFile(QDir(outsideFolder).filePath("photo1.jpg"), "not ours");
        writeFile(_outside.filePath("target.jpg"), "not ours either");
        QDir().mkpath(storage());
        QVERIFY(QFile::link(outsideFolder, storage("linked folder")));
        QDir().mkpath(storage("Survey A"));
        QVERIFY(QFile::link(_outside.filePath("target.jpg"), storage("Survey A/photo1.jpg")));

        const RawResponse response = deleteMedia({{"uid", "uid-asha"}, {"fileName", "photo1.jpg"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":false})");
        QVERIFY(QFileInfo::exists(QDir(outsideFolder).filePath("photo1.jpg")));
        QVERIFY(QFileInfo::exists(_outside.filePath("target.jpg")));
        QVERIFY(QFileInfo(storage("Survey A/photo1.jpg")).isSymLink());
    }

    // Only the unsafe folderName candidate is dropped; the request still succeeds through the
    // survey folder.
    void unsafeFolderNamesAreSkipped()
    {
        // ".." would reach the file beside the storage folder; the survey id's place is still tried.
        const QString beside = QDir(QFileInfo(harness().storageFolder()).absolutePath()).filePath("photo1.jpg");
        writeFile(beside, "beside the storage folder");
        writeFile(storage("S1/photo1.jpg"));

        const RawResponse response = deleteMedia(
            {{"uid", "uid-asha"}, {"fileName", "photo1.jpg"}, {"surveyId", "S1"}, {"folderName", ".."}});
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        QVERIFY(QFileInfo::exists(beside));
        QVERIFY(!QFileInfo::exists(storage("S1/photo1.jpg")));
    }

    // Each name would reach outside its folder or name a drive, so the request deletes nothing
    // even with a real S1 file present.
    void unsafeFileNamesDeleteNothing_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("with a slash") << "../photo1.jpg";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("with a colon") << "C:photo1.jpg";
    }

    void unsafeFileNamesDeleteNothing()
    {
        QFETCH(QString, fileName);
        const QString beside = QDir(QFileInfo(harness().storageFolder()).absolutePath()).filePath("photo1.jpg");
        writeFile(beside, "beside the storage folder");
        writeFile(storage("S1/photo1.jpg"));
        const RawResponse response =
            deleteMedia({{"uid", "uid-asha"}, {"fileName", fileName.toStdString()}, {"surveyId", "S1"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":false})");
        QVERIFY(QFileInfo::exists(beside));
        QVERIFY(QFileInfo::exists(storage("S1/photo1.jpg")));
    }

    void theSessionDatabaseIsNeverDeleted_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("the database") << "upload_sessions.db";
        QTest::newRow("its write-ahead log") << "upload_sessions.db-wal";
    }

    // The database lies in the default storage folder, within reach of the candidates and of the search;
    // a phone's file of the same name in a survey folder is deleted like any other.
    void theSessionDatabaseIsNeverDeleted()
    {
        // Each request names a file that also exists at the storage root, where the database
        // lives.
        QFETCH(QString, fileName);
        const QString path = storage(fileName);
        // This precondition shows the file really exists at the root, so the later isFile checks
        // prove it was spared and not simply absent.
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        writeFile(storage("S1/" + fileName), "a phone's file in a survey folder");
        RawResponse response =
            deleteMedia({{"uid", "uid-asha"}, {"mediaId", "media-2"}, {"fileName", fileName.toStdString()}, {"surveyId", "S1"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        QVERIFY(!QFileInfo::exists(storage("S1/" + fileName)));
        QVERIFY(QFileInfo(path).isFile());
        QCOMPARE(sessionIds(), (QStringList{"u1", "u2"}));

        // Found by the search only, past the database in the storage folder itself.
        writeFile(storage("Unknown/" + fileName), "another phone's file");
        response = deleteMedia({{"uid", "uid-asha"}, {"fileName", fileName.toStdString()}});
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        QVERIFY(!QFileInfo::exists(storage("Unknown/" + fileName)));
        QVERIFY(QFileInfo(path).isFile());

        // Nothing is left to delete outside the root, so deleted is false while the database file
        // still stands.
        response = deleteMedia({{"uid", "uid-asha"}, {"fileName", fileName.toStdString()}});
        QCOMPARE(response.body, R"({"success":true,"deleted":false})");
        QVERIFY(QFileInfo(path).isFile());
        // Still the working database.
        QCOMPARE(sessionIds(), (QStringList{"u1", "u2"}));
    }

    // A null fileName touches no file; rows still go by media id, and a status query for the
    // removed u1 session then answers 404.
    void withoutFileNameOnlyRowsGo()
    {
        writeFile(storage("photo1.jpg"));
        const RawResponse response = deleteMedia({{"uid", "uid-asha"}, {"mediaId", "media-1"}, {"fileName", nullptr}});
        QCOMPARE(response.body, R"({"success":true,"deleted":false})");
        QVERIFY(QFileInfo::exists(storage("photo1.jpg")));
        QCOMPARE(sessionIds(), QStringList{"u3"});
        const auto status = fetch(harness().port(), "GET", "/upload/u1/status");
        QVERIFY(status);
        QCOMPARE(status->status, 404);
    }

    // The phone abandoned an upload, sent the file again to the end under the same media id, then deleted it.
    void removedSessionsTakeTheirTemporaryFiles()
    {
        // The two sessions share media-9; the first sent 60 of its 100 bytes and was never
        // completed, so its temporary file remains until the delete.
        const UploadRequests phone(harness().port());
        const ordered_json init{{"uid", "uid-asha"}, {"fileName", "x.bin"}, {"totalChunks", 1},
                                {"totalBytes", 100},  {"mediaId", "media-9"}, {"surveyId", "S9"}};
        const QString abandoned = phone.openSession(init);
        QVERIFY(!abandoned.isEmpty());
        QCOMPARE(phone.put(abandoned, "0", chunkBytes(1, 60)).status, 200);
        const QString again = phone.openSession(init);
        QVERIFY(!again.isEmpty());
        QCOMPARE(phone.put(again, "0", chunkBytes(1, 100)).status, 200);
        QCOMPARE(phone.complete(again).status, 200);
        const QString abandonedFile = QDir(harness().tempFolder()).filePath("quellaborne_upload_" + abandoned);
        QVERIFY(QFileInfo::exists(abandonedFile));

        const RawResponse response =
            deleteMedia({{"uid", "uid-asha"}, {"mediaId", "media-9"}, {"fileName", "x.bin"}, {"surveyId", "S9"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":true})");
        QVERIFY(!QFileInfo::exists(abandonedFile));
        QVERIFY(!QFileInfo::exists(storage("S9/x.bin")));
        // Both media-9 rows are gone, leaving only the three seeded ones.
        QCOMPARE(sessionIds(), (QStringList{"u1", "u2", "u3"}));
    }

    // No file named gone.jpg exists anywhere, yet the media-2 row u3 is removed and the answer
    // still reports success.
    void aFileFoundNowhereStillRemovesTheRows()
    {
        const RawResponse response = deleteMedia({{"uid", "uid-asha"}, {"mediaId", "media-2"}, {"fileName", "gone.jpg"}});
        QCOMPARE(response.body, R"({"success":true,"deleted":false})");
        QCOMPARE(sessionIds(), (QStringList{"u1", "u2"}));
    }

    // The uid mismatches answer 403 with a full message. The malformed bodies answer 500, and only
    // their common prefix is fixed.
    void refusedRequestsDeleteNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("another account") << QByteArray(R"({"uid":"uid-ravi","mediaId":"media-1","fileName":"photo1.jpg"})")
                                         << 403 << QByteArray(R"({"error":"Unauthorized: paired UID mismatch"})");
        QTest::newRow("empty uid") << QByteArray(R"({"uid":"","mediaId":"media-1","fileName":"photo1.jpg"})") << 403
                                   << QByteArray(R"({"error":"Unauthorized: paired UID mismatch"})");
        QTest::newRow("fileName a number") << QByteArray(R"({"uid":"uid-asha","mediaId":"media-1","fileName":7})") << 500
                                           << QByteArray("Delete media failed: ");
        QTest::newRow("surveyId a list") << QByteArray(R"({"uid":"uid-asha","fileName":"photo1.jpg","surveyId":[]})")
                                         << 500 << QByteArray("Delete media failed: ");
        QTest::newRow("not JSON") << QByteArray("fileName=photo1.jpg") << 500 << QByteArray("Delete media failed: ");
    }

    void refusedRequestsDeleteNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        writeFile(storage("photo1.jpg"));
        // The x-user-id header does not stand in for the body's uid: the first two rows are
        // refused even though the header carries the paired uid.
        const auto response = fetch(harness().port(), "POST", "/media/delete", body, {{"x-user-id", "uid-asha"}});
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QVERIFY2(response->body.startsWith(answer), response->body.constData());
        // For every refusal, both the root file and all three seeded rows must remain.
        QVERIFY(QFileInfo::exists(storage("photo1.jpg")));
        QCOMPARE(sessionIds(), (QStringList{"u1", "u2", "u3"}));
    }
};

QTEST_GUILESS_MAIN(MediaDeleteTest)
#include "tst_media_delete.moc"
