// Filing a finished upload: a completion cut short is finished later without harm to the filed file, the
// session database is never replaced, the filed file has the user's usual permissions, sparse files stay
// sparse, and a chunk cannot ask for more than the temporary folder's file system holds.

#include "app/core/services/http_server_service.h"
#include "tests/support/files.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/raw_sqlite.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QStorageInfo>
#include <QtTest>

#include <sys/stat.h>

using nlohmann::ordered_json;
using testing_support::chunkBytes;
using testing_support::filesBelow;
using testing_support::HarnessOptions;
using testing_support::RawHttpClient;
using testing_support::RawResponse;
using testing_support::RawSqlite;
using testing_support::readFile;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;

namespace {

constexpr qint64 kChunk = testing_support::kUploadChunkBytes;
const QString kUid = QStringLiteral("uid-asha");
const QString kSurveyFolder = QStringLiteral("MH 12 AB 1234 - Ravi Kumar");

// Builds the init body with totalBytes fixed at 1 whatever the chunks hold. The tests expect the
// file to be filed under kSurveyFolder, which matches the vehicle number and owner name sent here.
ordered_json initBody(const QString &fileName = QStringLiteral("VID_1.mp4"), qint64 totalChunks = 3)
{
    return ordered_json{{"uid", kUid.toStdString()}, {"fileName", fileName.toStdString()}, {"totalChunks", totalChunks},
                        {"totalBytes", 1},           {"mediaId", "media-1"},               {"surveyId", "S1"},
                        {"vehicleNumber", "MH 12 AB 1234"}, {"ownerName", "Ravi Kumar"}};
}

mode_t permissionsOf(const QString &path)
{
    struct stat info {};
    // The mask 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits. A failed stat gives 0, which no row expects, so a missing file fails the comparison.
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Sets the process's umask while it lives.
class Umask {
public:
    // umask returns the mask it replaces, so the constructor installs mask and keeps the old one
    // for the destructor. Copying is deleted so the old mask is put back exactly once.
    explicit Umask(mode_t mask) : _saved(::umask(mask)) {}
    ~Umask() { ::umask(_saved); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t _saved;
};

}  // namespace

// Each slot builds its own harness through start or startWith, and cleanup drops it after every
// slot and row, so no server, database or folder carries over.
class UploadFilingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _otherFileSystem;
    // Made in startWith; the helpers below dereference it, so they may only be called after a
    // start.
    std::unique_ptr<ServiceHarness> _harness;

    ServiceHarness &harness() { return *_harness; }
    // Each call makes a fresh request helper on the running harness's port.
    UploadRequests phone() const { return UploadRequests(_harness->port()); }
    // The server collects a session's chunks here, in the harness's temporary folder under a name
    // built from the upload id; tests check its mode, size and whether it remains.
    QString tempFileOf(const QString &id) const { return QDir(_harness->tempFolder()).filePath("quellaborne_upload_" + id); }
    QString surveyFolder() const { return QDir(_harness->storageFolder()).filePath(kSurveyFolder); }
    QString destination() const { return QDir(surveyFolder()).filePath("VID_1.mp4"); }
    QList<QVariantList> sessions(const QString &columns)
    {
        // Reads the session table straight from the database file, not through the service. With
        // one session open, {{0}} means one row not yet completed.
        return RawSqlite(harness().databasePath()).rows("SELECT " + columns + " FROM upload_sessions");
    }

    void startWith(HarnessOptions options)
    {
        // Any earlier harness is replaced. Pairing kUid before start lets bodies that carry kUid
        // through init.
        _harness = std::make_unique<ServiceHarness>(std::move(options));
        _harness->service().setPairedUid(kUid);
        _harness->start();
    }

    // With the temporary folder on another file system than the storage folder, when asked and possible.
    bool start(bool acrossFileSystems)
    {
        HarnessOptions options;
        if (acrossFileSystems) {
            const QString root = testing_support::otherFileSystemRoot(QDir::tempPath());
            // An empty root means no second file system was found; no harness is built, and
            // callers skip the test.
            if (root.isEmpty())
                return false;
            // Kept in a member so the folder outlives the harness that uses it as its temporary
            // folder.
            _otherFileSystem = std::make_unique<QTemporaryDir>(root + "/uploads-test-XXXXXX");
            options.tempFolder = _otherFileSystem->path();
        }
        startWith(options);
        return true;
    }

    // A session with its three chunks written; gives its id and fills content.
    QString uploadWholeFile(QByteArray *content, const ordered_json &body = initBody())
    {
        // An empty id from openSession makes the loop do nothing, and the empty id goes back to
        // callers, who check it.
        const QString id = phone().openSession(body);
        content->clear();
        for (int index = 0; index < 3 && !id.isEmpty(); ++index) {
            // Two full chunks and a 1000-byte last one, so content ends up 2 * kChunk + 1000
            // bytes. Any answer other than 200 yields an empty id.
            const QByteArray bytes = chunkBytes(index, index == 2 ? 1000 : kChunk);
            if (phone().put(id, QString::number(index), bytes).status != 200)
                return {};
            content->append(bytes);
        }
        return id;
    }

private slots:
    void cleanup()
    {
        // The harness goes first, because it may still use the temporary directory released on the
        // next line.
        _harness.reset();
        _otherFileSystem.reset();
    }

    void aCompletionCutShortAfterFilingIsFinishedLater_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::addColumn<bool>("lastChunkSentAgain");
        // "renamed" keeps the temporary folder on the storage folder's file system; "copied" puts
        // it on another, so filing must copy the bytes.
        QTest::newRow("renamed") << false << false;
        QTest::newRow("renamed, last chunk sent again") << false << true;
        QTest::newRow("copied") << true << false;
        QTest::newRow("copied, last chunk sent again") << true << true;
    }

    // The file is filed and the session row cannot be marked completed (the program dies there, or the
    // database fails): a later completion finishes the rest and leaves the filed file as it is.
    void aCompletionCutShortAfterFilingIsFinishedLater()
    {
        QFETCH(bool, acrossFileSystems);
        QFETCH(bool, lastChunkSentAgain);
        if (!start(acrossFileSystems))
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        QByteArray content;
        const QString id = uploadWholeFile(&content);
        QVERIFY(!id.isEmpty());

        // The trigger aborts any update of completed with the message the 500 body must carry.
        // Filing itself succeeds, leaving a filed file and a row still at completed 0.
        RawSqlite(harness().databasePath())
            .exec("CREATE TRIGGER cut_short BEFORE UPDATE OF completed ON upload_sessions "
                  "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        const RawResponse cutShort = phone().complete(id);
        QCOMPARE(cutShort.status, 500);
        QVERIFY2(cutShort.body.contains("disk I/O error"), cutShort.body.constData());
        QVERIFY(readFile(destination()) == content);
        QCOMPARE(sessions("completed"), QList<QVariantList>{{0}});
        // Without the trigger, the second completion can mark the row.
        RawSqlite(harness().databasePath()).exec("DROP TRIGGER cut_short");

        // Sending the last chunk again between the two completions must change nothing about the
        // outcome or the filed file.
        if (lastChunkSentAgain)
            QCOMPARE(phone().put(id, "2", chunkBytes(2, 1000)).status, 200);
        const RawResponse finished = phone().complete(id);
        QCOMPARE(finished.status, 200);
        QVERIFY(readFile(destination()) == content);
        // The filed file is kept, not filed a second time beside itself: exactly one file in the
        // survey folder.
        QCOMPARE(filesBelow(surveyFolder()), QStringList{"VID_1.mp4"});
        QVERIFY(!QFileInfo::exists(tempFileOf(id)));
        QCOMPARE(sessions("completed"), QList<QVariantList>{{1}});
        // Only one cloud write is asked across both completions.
        QCOMPARE(harness().database()->writesAsked.size(), 1);
    }

    // A phone that asks again while the first completion still copies the file waits for its outcome.
    void completionsOfOneSessionTakeTurns()
    {
        // A second file system makes filing a copy rather than a rename, which is the case where a
        // completion lasts while others arrive.
        if (!start(true))
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        QByteArray content;
        const QString id = uploadWholeFile(&content);
        QVERIFY(!id.isEmpty());

        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // All three completion requests go out before any answer is read, so they reach the server
        // while the first is still being handled.
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>(harness().port()));
            clients.back()->send(RawHttpClient::request("POST", "/upload/" + id.toUtf8() + "/complete"));
        }
        for (const auto &client : clients) {
            const auto answer = client->readResponse(false, std::chrono::seconds(20));
            QVERIFY(answer);
            QCOMPARE(answer->status, 200);
        }
        QVERIFY(readFile(destination()) == content);
        QCOMPARE(filesBelow(surveyFolder()), QStringList{"VID_1.mp4"});
        // Filed once; each answer follows a cloud write of its own (a merge, the same each time).
        QCOMPARE(harness().database()->writesAsked.size(), qsizetype(clients.size()));
    }

    void anUploadNeverReplacesTheSessionDatabase_data()
    {
        QTest::addColumn<QString>("fileName");
        // Each row names the database or one of its SQLite companion files; filing under any of
        // them is refused.
        QTest::newRow("the database") << "upload_sessions.db";
        QTest::newRow("its write-ahead log") << "upload_sessions.db-wal";
        QTest::newRow("its shared memory") << "upload_sessions.db-shm";
        QTest::newRow("its journal") << "upload_sessions.db-journal";
    }

    // With the storage folder set to the Documents folder, the survey folder "survys" is the database's.
    void anUploadNeverReplacesTheSessionDatabase()
    {
        QFETCH(QString, fileName);
        start(false);
        harness().preferences().setString("custom_media_directory", harness().documentsFolder());
        ordered_json body = initBody(fileName, 1);
        // Without a vehicle number and owner name, the survey id alone decides the folder, here
        // "survys".
        body.erase("vehicleNumber");
        body.erase("ownerName");
        body["surveyId"] = "survys";
        const QString target = QDir(harness().storageFolder()).filePath(fileName);
        // Records whether target existed before the upload, so the test can show the refusal
        // neither makes nor removes it.
        const bool existed = QFileInfo::exists(target);
        // One message serves both refusals, behind "Init failed: " and behind "Complete failed: ".
        const QString refusal = QStringLiteral("Invalid file name: \"%1\" is the name of the session database's files").arg(fileName);

        // Refused at once, before any chunk is sent.
        const RawResponse refusedInit =
            testing_support::fetch(harness().port(), "POST", "/upload/init", QByteArray::fromStdString(body.dump()),
                  {{"Content-Type", "application/json"}}).value_or(RawResponse{});
        QCOMPARE(refusedInit.status, 500);
        QCOMPARE(QString::fromUtf8(refusedInit.body), "Init failed: " + refusal);

        // A row of an older version that took the name is refused at its completion.
        body["fileName"] = "x.jpg";
        // A harmless name passes init. The database's file name is then written into the row
        // directly, as an older row might hold it.
        const QString id = phone().openSession(body);
        QVERIFY(!id.isEmpty());
        QCOMPARE(phone().put(id, "0", "not a database").status, 200);
        RawSqlite(harness().databasePath()).exec(QStringLiteral("UPDATE upload_sessions SET file_name = '%1'").arg(fileName));
        const RawResponse refused = phone().complete(id);
        QCOMPARE(refused.status, 500);
        QCOMPARE(QString::fromUtf8(refused.body), "Complete failed: " + refusal);
        // The refused completion leaves target as it was and keeps the temporary file with its
        // chunk.
        QCOMPARE(QFileInfo::exists(target), existed);
        QVERIFY(readFile(target) != "not a database");
        QCOMPARE(readFile(tempFileOf(id)), "not a database");
        QCOMPARE(sessions("completed"), QList<QVariantList>{{0}});
        QCOMPARE(phone().lastChunk(id), 0);  // the database still serves
    }

    void filedFilesGetTheUsersPermissions_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::addColumn<uint>("mask");
        QTest::addColumn<uint>("expected");
        // Expected mode is 0666 less the umask: 0666 & ~022 = 0644 and 0666 & ~077 = 0600, alike
        // for rename and copy.
        QTest::newRow("renamed, umask 022") << false << 022u << 0644u;
        QTest::newRow("renamed, umask 077") << false << 077u << 0600u;
        QTest::newRow("copied, umask 022") << true << 022u << 0644u;
        QTest::newRow("copied, umask 077") << true << 077u << 0600u;
    }

    void filedFilesGetTheUsersPermissions()
    {
        QFETCH(bool, acrossFileSystems);
        QFETCH(uint, mask);
        QFETCH(uint, expected);
        if (!start(acrossFileSystems))
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        // Held from here to the end of the slot, so both the upload and the filing run under the
        // row's mask.
        const Umask umask{mode_t(mask)};
        QByteArray content;
        const QString id = uploadWholeFile(&content);
        QVERIFY(!id.isEmpty());
        // The temporary file is 0600 whatever the umask, so in the 022 rows the filed file's 0644
        // cannot come from the temporary file's mode.
        QCOMPARE(permissionsOf(tempFileOf(id)), mode_t(0600));  // private while it is collected

        QCOMPARE(phone().complete(id).status, 200);
        QCOMPARE(permissionsOf(destination()), mode_t(expected));
    }

    void aChunkBeyondTheTemporaryFileSystemIsRefused_data()
    {
        // capacity is the total size of the temporary path's file system; each row puts the
        // chunk's end relative to it.
        const qint64 capacity = QStorageInfo(QDir::tempPath()).bytesTotal();
        QTest::addColumn<QString>("index");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<bool>("chunkedFraming");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("far beyond") << "99999999999" << qint64(1) << false << false;
        // The end is (capacity / kChunk) * kChunk + capacity % kChunk + 1 = capacity + 1. With
        // capacity 10 and kChunk 4 this is index 2, length 3, end 11.
        QTest::newRow("one byte beyond") << QString::number(capacity / kChunk) << capacity % kChunk + 1 << false
                                         << false;
        QTest::newRow("one byte beyond, chunked framing")
            << QString::number(capacity / kChunk) << capacity % kChunk + 1 << true << false;
        // lastIndex is the chunk holding the final byte, and the length reaches capacity exactly.
        // With capacity 10 and kChunk 4: lastIndex 2, length 2, end 10.
        const qint64 lastIndex = (capacity - 1) / kChunk;
        QTest::newRow("up to the last byte") << QString::number(lastIndex) << capacity - lastIndex * kChunk << false
                                             << true;
        // Index 10 is accepted though the session announced 3 chunks; only the file system's size
        // bounds it here.
        QTest::newRow("index 10 of 3") << "10" << qint64(100) << false << true;
    }

    void aChunkBeyondTheTemporaryFileSystemIsRefused()
    {
        QFETCH(QString, index);
        QFETCH(qint64, length);
        QFETCH(bool, chunkedFraming);
        QFETCH(bool, accepted);
        start(false);
        const QString id = phone().openSession(initBody());
        QVERIFY(!id.isEmpty());
        const QByteArray body(length, 'x');

        RawResponse answer;
        if (chunkedFraming) {
            RawHttpClient client(harness().port());
            // The request is framed by hand with chunked transfer encoding: one hex-sized chunk,
            // then the zero chunk, and no Content-Length in the head.
            client.send("PUT /upload/" + id.toUtf8() + '/' + index.toUtf8()
                        + " HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(length, 16) + "\r\n"
                        + body + "\r\n0\r\n\r\n");
            answer = client.readResponse().value_or(RawResponse{});
        } else {
            answer = phone().put(id, index, body);
        }
        // end is the offset just past the chunk. The refusal names its start, end - length, and
        // the file system's total.
        const qint64 end = index.toLongLong() * kChunk + length;
        if (accepted) {
            QCOMPARE(answer.status, 200);
            QCOMPARE(QFileInfo(tempFileOf(id)).size(), end);
            return;
        }
        QCOMPARE(answer.status, 500);
        QCOMPARE(QString::fromUtf8(answer.body),
                 QStringLiteral("Chunk error: A chunk at byte %1 ends beyond the %2 bytes of the temporary folder's "
                                "file system")
                     .arg(end - length)
                     .arg(QStorageInfo(harness().tempFolder()).bytesTotal()));
        // The size stays 0: no byte of the refused chunk reaches the temporary file.
        QCOMPARE(QFileInfo(tempFileOf(id)).size(), 0);
        // mid(13) drops the 13 characters of "Chunk error: ", so the transfer list's newest entry
        // holds the bare message.
        QCOMPARE(harness().transfers().currentRecent().first()->error, QString::fromUtf8(answer.body.mid(13)));
    }

    // Chunks far beyond the announced count leave a hole; the copy to another file system keeps it a hole.
    void aSparseUploadIsCopiedWithoutItsHoles()
    {
        if (!start(true))
            QSKIP("no second file system (/dev/shm) to put the temporary folder on");
        QByteArray content;
        const QString id = uploadWholeFile(&content);
        QVERIFY(!id.isEmpty());
        constexpr qint64 kFarIndex = 400;  // 2 GiB on
        const QByteArray tail = chunkBytes(9, 100);
        // This chunk lands at 400 * kChunk and leaves a hole between the three chunks' 2 * kChunk
        // + 1000 bytes and itself.
        QCOMPARE(phone().put(id, QString::number(kFarIndex), tail).status, 200);

        QCOMPARE(phone().complete(id).status, 200);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(destination()).constData(), &info), 0);
        QCOMPARE(qint64(info.st_size), kFarIndex * kChunk + tail.size());
        // st_blocks counts 512-byte units. Fewer than 4 * kChunk allocated bytes show the hole was
        // not written out as zeros.
        QVERIFY2(qint64(info.st_blocks) * 512 < 4 * kChunk, qPrintable(QString::number(info.st_blocks)));
        QFile filed(destination());
        QVERIFY(filed.open(QIODevice::ReadOnly));
        QVERIFY(filed.read(content.size()) == content);
        // The bytes just after the content and just before the tail read as zeros, so the hole's
        // edges line up with the source.
        QVERIFY(filed.read(4096) == QByteArray(4096, '\0'));
        QVERIFY(filed.seek(kFarIndex * kChunk - 4096));
        QVERIFY(filed.readAll() == QByteArray(4096, '\0') + tail);
    }
};

// Runs the slots without a GUI application; the moc include below supplies the Q_OBJECT code for
// this class.
QTEST_GUILESS_MAIN(UploadFilingTest)
#include "tst_upload_filing.moc"
