/*
 * Tests the upload session store and the service start-up built on it. It covers schema creation
 * and migration of older database files, the store's queries and its in-memory cache of file
 * paths, the start-up purge of expired sessions and stray temporary files, and how requests wait
 * while that purge is still running. Each test builds its database either through
 * UploadSessionStore::open or with raw SQL through RawSqlite, then reads the file back with
 * RawSqlite, so the checks rest on what is on disk rather than on the store's own view. Service
 * tests go through ServiceHarness, which supplies the clock value, folders, database path and
 * port.
 */
#include "app/core/services/upload_session_store.h"
#include "tests/support/await.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/process_runs.h"
#include "tests/support/raw_sqlite.h"
#include "tests/support/upload_requests.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using testing_support::await;
using testing_support::RawSqlite;
using testing_support::ServiceHarness;
using testing_support::UploadRequests;

namespace {

// Schema of a user_version 1 file, used to build older databases that open() must migrate.
const QString kVersion1Table = QStringLiteral(
    "CREATE TABLE upload_sessions (upload_id TEXT PRIMARY KEY, file_name TEXT NOT NULL, "
    "total_chunks INTEGER NOT NULL, total_bytes INTEGER NOT NULL, last_chunk INTEGER DEFAULT -1, "
    "file_path TEXT NOT NULL, created_at INTEGER NOT NULL, completed INTEGER DEFAULT 0)");
// Column order of the version 1 table; a migrated table must keep these first and append the added
// columns after them.
const QStringList kVersion1Columns = {"upload_id", "file_name",  "total_chunks", "total_bytes",
                                      "last_chunk", "file_path", "created_at",   "completed"};
// Columns a version 2 file has beyond version 1; the test data creates each of them as TEXT.
const QStringList kVersion2Added = {"media_id", "survey_id", "media_type", "gps_location"};

// Keeps only the first field, the name, of each column row RawSqlite reports, in table order.
QStringList columnNames(const QString &path)
{
    QStringList names;
    for (const QStringList &column : RawSqlite(path).columns("upload_sessions"))
        names << column.first();
    return names;
}

// Creates or truncates the file. A QVERIFY inside this void helper returns only from the helper,
// so a failed open does not stop the calling test.
void writeFile(const QString &path, const QByteArray &bytes = "partial")
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// For id "u1" the file name becomes "u1.jpg" and the media id "m-u1", which the removeByFileName
// and removeByMediaId checks match on. surveyId is an empty string rather than absent, so a round
// trip must keep "" distinct from null.
UploadSession session(const QString &id, qint64 createdAt, const QString &filePath, bool completed = false)
{
    UploadSession s;
    s.uploadId = id;
    s.fileName = id + ".jpg";
    s.totalChunks = 3;
    s.totalBytes = 12'000'000;
    s.filePath = filePath;
    s.mediaId = "m-" + id;
    s.surveyId = "";
    s.mediaType = "photo";
    s.folderName = "MH12 - Asha";
    s.createdAt = createdAt;
    s.completed = completed;
    return s;
}

// Sessions that expired a day ago, each with its file; gives the files' common prefix.
QString addExpiredSessions(ServiceHarness &harness, int count)
{
    // Twenty-five hours before the harness clock, one hour past the one-day limit that the purge
    // tests use.
    const qint64 expiredAt = harness.now - 25LL * 60 * 60 * 1000;
    QDir().mkpath(QFileInfo(harness.databasePath()).absolutePath());
    // open() creates the table at the current version before the raw insert writes into it; the
    // returned store is dropped at once.
    await(UploadSessionStore::open(harness.databasePath()));
    const QString prefix = QDir(harness.tempFolder()).filePath("quellaborne_upload_old-");
    // A recursive CTE inserts all rows in one statement. With count 3 the ids are old-1, old-2 and
    // old-3, the paths are prefix1 to prefix3, and last_chunk and completed take their column
    // defaults.
    RawSqlite(harness.databasePath())
        .exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                             "INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, "
                             "file_path, created_at) SELECT 'old-' || i, 'a.jpg', 1, 1, '%2' || i, %3 FROM n")
                  .arg(count)
                  .arg(prefix)
                  .arg(expiredAt));
    // Each row gets a real file, so the purge has files to delete as well as rows.
    for (int i = 1; i <= count; ++i)
        writeFile(prefix + QString::number(i));
    return prefix;
}

}  // namespace

// Every slot works on its own numbered database file inside one temporary folder that lives for
// the whole run.
class SessionStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Numbers the database files so that no test reopens a file that another test left behind.
    int _files = 0;

    // Pre-increment makes the first path sessions-1.db.
    QString newPath() { return _dir.filePath(QStringLiteral("sessions-%1.db").arg(++_files)); }

private slots:
    // A fresh file must come out at user_version 3 with exactly these thirteen columns in this
    // order.
    void newFileGetsTheWholeTable()
    {
        const QString path = newPath();
        auto store = await(UploadSessionStore::open(path));
        RawSqlite raw(path);
        QCOMPARE(raw.userVersion(), 3);
        // name, type, not null, default, primary key
        const QList<QStringList> expected = {
            {"upload_id", "TEXT", "0", "-", "1"},      {"file_name", "TEXT", "1", "-", "0"},
            {"total_chunks", "INTEGER", "1", "-", "0"}, {"total_bytes", "INTEGER", "1", "-", "0"},
            {"last_chunk", "INTEGER", "0", "-1", "0"},  {"file_path", "TEXT", "1", "-", "0"},
            {"media_id", "TEXT", "0", "-", "0"},       {"survey_id", "TEXT", "0", "-", "0"},
            {"media_type", "TEXT", "0", "-", "0"},     {"gps_location", "TEXT", "0", "-", "0"},
            {"folder_name", "TEXT", "0", "-", "0"},    {"created_at", "INTEGER", "1", "-", "0"},
            {"completed", "INTEGER", "0", "0", "0"},
        };
        // In this listing, the default of last_chunk is -1 and the default of completed is 0; "-"
        // marks a column without a default.
        QCOMPARE(raw.columns("upload_sessions"), expected);
    }

    // Each row gives the SQL that builds an older file and the column names expected once open()
    // has run.
    void olderFilesAreMigrated_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QStringList>("columnsAfter");

        // Version 1 needs two steps: the four version 2 columns and then folder_name, five columns
        // in all.
        QTest::newRow("version 1 gains five columns")
            << QStringList{kVersion1Table, "PRAGMA user_version = 1"}
            << kVersion1Columns + kVersion2Added + QStringList{"folder_name"};

        QStringList version2 = {kVersion1Table};
        for (const QString &column : kVersion2Added)
            version2 << "ALTER TABLE upload_sessions ADD COLUMN " + column + " TEXT";
        QTest::newRow("version 2 gains folder_name")
            << version2 + QStringList{"PRAGMA user_version = 2"}
            << kVersion1Columns + kVersion2Added + QStringList{"folder_name"};
        // Migration must accept a column that is already present; a plain ADD COLUMN would fail on
        // the duplicate.
        QTest::newRow("version 2 that already has folder_name")
            << version2 + QStringList{"ALTER TABLE upload_sessions ADD COLUMN folder_name TEXT", "PRAGMA user_version = 2"}
            << kVersion1Columns + kVersion2Added + QStringList{"folder_name"};
        // A file above version 3 gets no new columns.
        QTest::newRow("a higher version is left as it is")
            << QStringList{kVersion1Table, "PRAGMA user_version = 7"} << kVersion1Columns;
        // The column list of upload_sessions is unchanged here; the chunk calls at the end of the
        // test are what exercise this file.
        QTest::newRow("version 3 from before the chunk record")
            << version2 + QStringList{"ALTER TABLE upload_sessions ADD COLUMN folder_name TEXT", "PRAGMA user_version = 3"}
            << kVersion1Columns + kVersion2Added + QStringList{"folder_name"};
    }

    void olderFilesAreMigrated()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, columnsAfter);
        const QString path = newPath();
        {
            // The raw connection is scoped so that it is closed before open() sees the file.
            RawSqlite raw(path);
            for (const QString &sql : setup)
                raw.exec(sql);
            // A row written before migration, with last_chunk 0, shows whether migration keeps
            // existing data.
            raw.exec("INSERT INTO upload_sessions (upload_id, file_name, total_chunks, total_bytes, last_chunk, "
                     "file_path, created_at, completed) VALUES ('old', 'a.jpg', 2, 10, 0, '/tmp/x', 5, 0)");
        }
        auto store = await(UploadSessionStore::open(path));
        // Every row, including the file above version 3, expects user_version 3 afterwards.
        QCOMPARE(RawSqlite(path).userVersion(), 3);
        QCOMPARE(columnNames(path), columnsAfter);

        // The earlier row is intact; the columns it never had read as NULL.
        const auto old = await(store->find("old"));
        QVERIFY(old);
        QCOMPARE(old->fileName, QStringLiteral("a.jpg"));
        QCOMPARE(old->lastChunk, qint64(0));
        QCOMPARE(old->mediaId, std::nullopt);
        QCOMPARE(old->gpsLocation, std::nullopt);
        QCOMPARE(old->folderName, std::nullopt);
        // It gains the record of chunks and completions, and the earlier row has none.
        QCOMPARE(await(store->progress("old")), std::nullopt);
        // The call succeeds on a migrated file, and with false as its third argument wholeChunks
        // stays empty afterwards.
        await(store->recordWholeChunk("old", 0, false));
        QVERIFY(await(store->wholeChunks("old")).empty());
    }

    // Exercises insert, find, recordWholeChunk, markCompleted and both removals, one after another
    // on a single store.
    void statementsOfTheRoutes()
    {
        auto store = await(UploadSessionStore::open(newPath()));
        UploadSession written = session("u1", 1000, "/tmp/quellaborne_upload_u1");
        // A null GPS location and an empty survey id must both survive the round trip, and the
        // optional comparison below tells null apart from "".
        written.gpsLocation = std::nullopt;
        written.surveyId = QString("");
        await(store->insert(written));
        QCOMPARE(await(store->find("u1")), std::optional<UploadSession>(written));
        QCOMPARE(await(store->find("missing")), std::nullopt);
        // The primary key refuses a second session with the same id.
        QVERIFY_THROWS_EXCEPTION(sqlite::Error, await(store->insert(written)));

        // last_chunk only ever grows.
        await(store->recordWholeChunk("u1", 5, false));
        // A lower chunk number arriving after 5 leaves last_chunk at 5.
        await(store->recordWholeChunk("u1", 3, false));
        QCOMPARE(await(store->find("u1"))->lastChunk, qint64(5));

        // markCompleted returns how many rows it changed: here 1.
        QCOMPARE(await(store->markCompleted("u1")), qint64(1));
        QVERIFY(await(store->find("u1"))->completed);

        await(store->insert(session("u2", 1000, "/tmp/b")));
        await(store->insert(session("u3", 1000, "/tmp/c")));
        // Each removal returns the file paths of the rows it deleted, so the caller can delete
        // those files; other sessions stay in place.
        QCOMPARE(await(store->removeByMediaId("m-u2")), QStringList{"/tmp/b"});
        QCOMPARE(await(store->removeByFileName("u3.jpg")), QStringList{"/tmp/c"});
        QVERIFY(await(store->find("u1")));
        QVERIFY(!await(store->find("u2")));
        QVERIFY(!await(store->find("u3")));
    }

    void filePathsAreKnownWithoutTheDatabaseUntilARemoval()
    {
        const QString path = newPath();
        auto store = await(UploadSessionStore::open(path));
        // knownFilePath answers synchronously, from memory, without a query.
        QCOMPARE(store->knownFilePath("u1"), std::nullopt);
        await(store->insert(session("u1", 1000, "/tmp/a")));
        QCOMPARE(store->knownFilePath("u1"), std::optional<QString>("/tmp/a"));

        // A lookup issued before a removal still finds the row, and must not make it known again.
        auto found = store->find("u1");
        auto removed = store->removeByFileName("u1.jpg");
        QVERIFY(await(std::move(found)));
        QCOMPARE(await(std::move(removed)), QStringList{"/tmp/a"});
        QCOMPARE(store->knownFilePath("u1"), std::nullopt);

        // A session of an earlier run is known once found.
        await(store->insert(session("u2", 1000, "/tmp/b")));
        // A second store on the same file starts with an empty cache, and a successful find fills
        // it.
        auto reopened = await(UploadSessionStore::open(path));
        QCOMPARE(reopened->knownFilePath("u2"), std::nullopt);
        QVERIFY(await(reopened->find("u2")));
        QCOMPARE(reopened->knownFilePath("u2"), std::optional<QString>("/tmp/b"));
    }

    void startPurgesUnfinishedSessionsOlderThanADay()
    {
        ServiceHarness harness;
        // A session created exactly at this instant is kept; one created a millisecond earlier is
        // purged.
        const qint64 cutoff = harness.now - 24LL * 60 * 60 * 1000;
        QTemporaryDir temp;
        // Session files go to a temporary folder of their own rather than the harness's.
        const auto tempFile = [&](const QString &name) { return temp.filePath("quellaborne_upload_" + name); };
        QVERIFY(QDir().mkpath(QFileInfo(harness.databasePath()).absolutePath()));
        {
            auto store = await(UploadSessionStore::open(harness.databasePath()));
            await(store->insert(session("at-cutoff", cutoff, tempFile("at-cutoff"))));
            await(store->insert(session("just-before", cutoff - 1, tempFile("just-before"))));
            // A completed session is kept however old it is, and its stored file is left
            // unchanged.
            await(store->insert(session("old-completed", cutoff - 10LL * 24 * 60 * 60 * 1000,
                                        temp.filePath("stored.jpg"), true)));
            // No file is ever written for this session; the purge must still remove its row.
            await(store->insert(session("file-gone", cutoff - 5000, tempFile("file-gone"))));
            await(store->insert(session("folder-at-path", cutoff - 5000, tempFile("folder-at-path"))));
        }
        writeFile(tempFile("at-cutoff"));
        writeFile(tempFile("just-before"));
        writeFile(temp.filePath("stored.jpg"), "the survey photo");
        // A directory stands where the session's file should be: the row goes, but the directory
        // and its content stay.
        QVERIFY(QDir().mkpath(tempFile("folder-at-path")));
        writeFile(tempFile("folder-at-path") + "/inside");

        harness.start();

        QStringList remaining;
        for (const QVariantList &row : RawSqlite(harness.databasePath()).rows("SELECT upload_id FROM upload_sessions ORDER BY upload_id"))
            remaining << row.first().toString();
        // Sorted by id; only the row at the cutoff and the completed row remain.
        QCOMPARE(remaining, QStringList({"at-cutoff", "old-completed"}));
        QVERIFY(QFile::exists(tempFile("at-cutoff")));
        QVERIFY(!QFile::exists(tempFile("just-before")));
        QFile stored(temp.filePath("stored.jpg"));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), QByteArray("the survey photo"));
        // Files only: a folder found at a session's path is not emptied.
        QVERIFY(QFile::exists(tempFile("folder-at-path") + "/inside"));
    }

    // Temporary files that carry the upload prefix and that no row names are deleted once they are
    // older than the cutoff; all others stay.
    void startRemovesOldTemporaryFilesThatNoSessionNames()
    {
        ServiceHarness harness;
        const qint64 cutoff = harness.now - 24LL * 60 * 60 * 1000;
        const auto tempFile = [&](const QString &name) {
            return QDir(harness.tempFolder()).filePath("quellaborne_upload_" + name);
        };
        // Sets the file's modification time from milliseconds since the epoch; that time is what
        // the check for unnamed old files judges.
        const auto writeAged = [](const QString &path, qint64 modifiedAt) {
            writeFile(path);
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::fromMSecsSinceEpoch(modifiedAt), QFileDevice::FileModificationTime));
        };
        QVERIFY(QDir().mkpath(QFileInfo(harness.databasePath()).absolutePath()));
        {
            auto store = await(UploadSessionStore::open(harness.databasePath()));
            // Young sessions whose files were last written long ago: their rows still name them.
            await(store->insert(session("named", cutoff + 1000, tempFile("named"))));
            // Older than the cutoff but completed, so this row, and with it the file, survives the
            // purge.
            await(store->insert(session("completed", cutoff - 5000, tempFile("completed"), true)));
            // The folder spelled another way in the row: still the session's file.
            const QString folder = harness.tempFolder();
            // A "/./" inside the stored path: matching must compare normalised paths, not the raw
            // strings.
            await(store->insert(session("dotted", cutoff + 1000, folder + "/./quellaborne_upload_dotted", true)));
            // For a folder /t/abc this gives /t/../abc//, the same folder reached by a step up and
            // a doubled slash.
            const QString upAndBack = folder + "/../" + QFileInfo(folder).fileName() + "//";
            await(store->insert(session("up-and-back", cutoff + 1000, upAndBack + "quellaborne_upload_up-and-back")));
        }
        writeAged(tempFile("named"), cutoff - 60'000);
        writeAged(tempFile("completed"), cutoff - 60'000);
        writeAged(tempFile("dotted"), cutoff - 60'000);
        writeAged(tempFile("up-and-back"), cutoff - 60'000);
        // One millisecond before the cutoff, and so old enough to be deleted.
        writeAged(tempFile("orphan-old"), cutoff - 1);
        // Younger than the cutoff, so it is kept although no row names it.
        writeAged(tempFile("orphan-young"), cutoff + 1000);
        // Without the upload prefix this file is never touched, however old it is.
        const QString notOurs = QDir(harness.tempFolder()).filePath("other_program_file");
        writeAged(notOurs, cutoff - 60'000);

        harness.start();

        QVERIFY(!QFile::exists(tempFile("orphan-old")));
        QVERIFY(QFile::exists(tempFile("orphan-young")));
        QVERIFY(QFile::exists(tempFile("named")));
        QVERIFY(QFile::exists(tempFile("completed")));
        QVERIFY(QFile::exists(tempFile("dotted")));
        QVERIFY(QFile::exists(tempFile("up-and-back")));
        QVERIFY(QFile::exists(notOurs));
    }

    // A year's expired sessions take seconds to remove: the start (and with it the window at start-up) does
    // not wait for that, but no request is answered before the purge has ended.
    void requestsWaitForThePurgeThatTheStartLeavesRunning()
    {
        // Enough rows that the purge is still running when start returns.
        constexpr int kExpired = 2000;
        ServiceHarness harness;
        harness.service().setPairedUid("u1");
        const QString prefix = addExpiredSessions(harness, kExpired);

        // start resolves while the purge is still running: the service already listens, but
        // purged() is not finished.
        await(harness.service().start());
        QVERIFY(harness.service().isListening());
        QVERIFY(!harness.service().purged().isFinished());
        // The reply comes only after the purge has ended; by then the last expired session is
        // gone, so the answer is 404.
        const auto status = testing_support::fetch(harness.port(), "GET", QByteArray("/upload/old-") + QByteArray::number(kExpired) + "/status");
        QVERIFY(harness.service().purged().isFinished());
        QCOMPARE(testing_support::statusOf(status), 404);
        QVERIFY(!QFile::exists(prefix + QString::number(kExpired)));
        // All 2000 expired rows have been deleted.
        QVERIFY(RawSqlite(harness.databasePath()).rows("SELECT upload_id FROM upload_sessions").isEmpty());
    }

    // The owner may destroy the service while requests wait for the purge (a chunk's admission among them):
    // when the purge ends they must not run on what is left of it.
    void requestsWaitingForThePurgeOutliveTheService()
    {
        ServiceHarness harness;
        harness.service().setPairedUid("u1");
        addExpiredSessions(harness, 2000);
        await(harness.service().start());
        // A local copy of the purge future, so it can still be awaited after the service is
        // destroyed.
        const QFuture<void> purged = harness.service().purged();
        QVERIFY(!purged.isFinished());
        // A ping and a chunk PUT for an expired session; the PUT announces a 4-byte body that is
        // never sent.
        const QList<QByteArray> requests = {
            "GET /ping HTTP/1.1\r\nHost: x\r\n\r\n",
            "PUT /upload/old-1/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\n",
        };
        std::vector<std::unique_ptr<QTcpSocket>> phones;
        for (const QByteArray &request : requests) {
            auto &phone = phones.emplace_back(std::make_unique<QTcpSocket>());
            phone->connectToHost(QHostAddress::LocalHost, harness.port());
            QVERIFY(phone->waitForConnected(5000));
            phone->write(request);
            // Waits until each socket has flushed its whole request.
            QTRY_COMPARE(phone->bytesToWrite(), 0);
        }
        // The server reads both requests, which then wait for the purge.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!purged.isFinished());

        // The service is destroyed while both requests still wait for the purge.
        harness.destroyService();
        await(purged);
        // The waits' ends are delivered after the purge's own.
        await(QtFuture::makeReadyFuture());
        QCoreApplication::processEvents();
    }

    void databaseLivesInTheDocumentsFolder()
    {
        ServiceHarness harness;
        harness.start();
        // The database file sits under the documents folder, at a fixed relative path.
        QCOMPARE(harness.databasePath(), QDir(harness.documentsFolder()).filePath("survys/upload_sessions.db"));
        QCOMPARE(RawSqlite(harness.databasePath()).userVersion(), 3);
    }

    // Closing any descriptor of a file drops every POSIX lock the process holds on it, SQLite's too. Another
    // process's connection (a support script, say) that no longer sees this one's lock takes itself for the
    // last: on closing it checkpoints and deletes the log that the server still writes into.
    void aNewDatabaseKeepsItsLockAgainstOtherProcesses()
    {
        ServiceHarness harness;
        harness.service().setPairedUid("u1");
        harness.start();
        // Whatever the start left to run in the background has run.
        QThreadPool::globalInstance()->waitForDone();
        const UploadRequests phone(harness.port());
        const auto initBody = [](const char *fileName) {
            // A minimal init body for uid "u1", the uid the service was paired with.
            return nlohmann::ordered_json{{"uid", "u1"}, {"fileName", fileName}, {"totalChunks", 1}, {"totalBytes", 1}};
        };
        QVERIFY(!phone.openSession(initBody("a.jpg")).isEmpty());

        const QString database = harness.databasePath();
        const auto otherProcess = [&database](const QString &sql) {
            // Runs the sqlite3 command-line tool as a separate process on the same file, with a
            // 30-second limit.
            return testing_support::runToEnd(QStringLiteral("sqlite3"), {database, sql}, 30000);
        };
        // The outside connection opens and closes the file. Had the server's lock been lost,
        // closing it would checkpoint and delete the -wal file.
        const testing_support::ProcessRun check = otherProcess(QStringLiteral("PRAGMA integrity_check"));
        QVERIFY2(check.exitCode == 0, qPrintable(check.err));
        QCOMPARE(check.out, QStringLiteral("ok"));

        // A second session written after the outside process has closed; the log file must still
        // exist, and a new outside count must see both rows.
        QVERIFY(!phone.openSession(initBody("b.jpg")).isEmpty());
        QVERIFY(QFile::exists(database + "-wal"));
        const testing_support::ProcessRun count = otherProcess(QStringLiteral("SELECT count(*) FROM upload_sessions"));
        QVERIFY2(count.exitCode == 0, qPrintable(count.err));
        QCOMPARE(count.out, QStringLiteral("2"));
    }

    // The empty suffix names the database itself; the other three are the files SQLite keeps
    // beside it.
    void aDatabaseThatCannotBeOpenedFailsStart_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("the database") << "";
        QTest::newRow("the rollback journal") << "-journal";
        QTest::newRow("the log") << "-wal";
        QTest::newRow("the shared memory") << "-shm";
    }

    // A folder where a file should be. The error names it and its place, so that someone can move it away.
    void aDatabaseThatCannotBeOpenedFailsStart()
    {
        QFETCH(QString, suffix);
        ServiceHarness harness;
        const QString inTheWay = harness.databasePath() + suffix;
        // A directory with content inside, to check that start neither deletes nor replaces it.
        QVERIFY(QDir().mkpath(inTheWay + "/photo.jpg"));
        QString error;
        // error stays empty if start does not throw, and the comparison below then fails.
        try {
            harness.start();
        } catch (const std::exception &failure) {
            error = QString::fromUtf8(failure.what());
        }
        // The message names the exact path, suffix included.
        QCOMPARE(error, inTheWay + " is a folder where the session database's own file belongs; SQLite cannot "
                                   "open the database until it is moved away");
        QVERIFY(!harness.service().isListening());
        // The obstruction is left on disk untouched.
        QVERIFY(QFileInfo::exists(inTheWay + "/photo.jpg"));
    }
};

// Runs the tests under QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(SessionStoreTest)
#include "tst_session_store.moc"
