/*
 * Tests an asynchronous SQLite wrapper whose calls return futures; await waits for a future and
 * throws its failure. Opening compares the file's user_version with the requested version and runs
 * the create step when the file has none or the upgrade step when it is lower, off the calling
 * thread and inside a transaction that a throwing step undoes. RawSqlite opens a second, direct
 * connection to check what was really written. Files live in a temporary directory kept for the
 * whole test object, and opening one path twice gives the same database object.
 */
#include "platform/sqlite/sqlite_database.h"
#include "tests/support/await.h"
#include "tests/support/raw_sqlite.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using testing_support::await;
using testing_support::RawSqlite;

namespace {

// No create or upgrade step is given, so callers make their tables themselves.
std::shared_ptr<sqlite::Database> openPlain(const QString &path, int version = 1)
{
    return await(sqlite::Database::open(path, sqlite::OpenOptions{version, nullptr, nullptr}));
}

// What the open steps saw.
struct StepLog {
    // The steps in the order they ran, such as "create 3" or "upgrade 1 3".
    QStringList calls;
    // Each step ANDs into this, so one step on the caller's thread makes it false for good; with
    // no step run it stays true.
    bool ranOffTheCallingThread = true;
};

sqlite::OpenOptions loggingOptions(int version, StepLog &log)
{
    // Taken here on the caller, since the steps run on another thread.
    QThread *caller = QThread::currentThread();
    return sqlite::OpenOptions{
        version,
        [&log, caller](sqlite::Connection &db, int v) {
            log.ranOffTheCallingThread = log.ranOffTheCallingThread && QThread::currentThread() != caller;
            log.calls << QStringLiteral("create %1").arg(v);
            // The create step makes t, so a new file ends with the same one-column table as the
            // prepared ones.
            db.execute("CREATE TABLE t (x INTEGER)");
        },
        [&log, caller](sqlite::Connection &, int oldVersion, int newVersion) {
            log.ranOffTheCallingThread = log.ranOffTheCallingThread && QThread::currentThread() != caller;
            log.calls << QStringLiteral("upgrade %1 %2").arg(oldVersion).arg(newVersion);
        },
    };
}

}  // namespace

class DatabaseTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;

    QString freshPath(const QString &name) { return _dir.filePath(name); }

private slots:
    void openRunsTheStepForTheStoredVersion_data()
    {
        QTest::addColumn<int>("storedVersion");  // -1: no file
        QTest::addColumn<QStringList>("calls");
        // Every row, even the higher stored version 5, ends with user_version 3, though no step
        // runs for 3 or 5.
        QTest::newRow("new file") << -1 << QStringList{"create 3"};
        QTest::newRow("lower version") << 1 << QStringList{"upgrade 1 3"};
        QTest::newRow("same version") << 3 << QStringList{};
        QTest::newRow("higher version") << 5 << QStringList{};
    }

    void openRunsTheStepForTheStoredVersion()
    {
        QFETCH(int, storedVersion);
        QFETCH(QStringList, calls);
        // Each row gets its own file, named from its data tag.
        const QString path = freshPath(QStringLiteral("versions-%1.db").arg(QTest::currentDataTag()));
        if (storedVersion >= 0) {
            // The raw connection closes at the end of this block, before the wrapper opens the
            // file.
            RawSqlite raw(path);
            raw.exec("CREATE TABLE t (x INTEGER)");
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(storedVersion));
        }
        StepLog log;
        auto db = await(sqlite::Database::open(path, loggingOptions(3, log)));
        QCOMPARE(log.calls, calls);
        QVERIFY(log.ranOffTheCallingThread);
        QCOMPARE(RawSqlite(path).userVersion(), 3);
        // One column in every row: the upgrade step adds none.
        QCOMPARE(RawSqlite(path).columns("t").size(), 1);
    }

    void aFailingStepLeavesTheFileAsItWas()
    {
        const QString path = freshPath("failing-step.db");
        {
            RawSqlite raw(path);
            raw.exec("CREATE TABLE t (x INTEGER)");
            raw.exec("PRAGMA user_version = 1");
        }
        // The step changes the table and then throws; the checks below show both the column and
        // the version change were undone.
        const sqlite::OpenOptions failing{
            2, nullptr,
            [](sqlite::Connection &db, int, int) {
                db.execute("ALTER TABLE t ADD COLUMN y TEXT");
                throw std::runtime_error("upgrade broke");
            }};
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(sqlite::Database::open(path, failing)));
        QCOMPARE(RawSqlite(path).userVersion(), 1);
        QCOMPARE(RawSqlite(path).columns("t").size(), 1);

        // The failure is not remembered: a later open with a working step goes through.
        const sqlite::OpenOptions working{
            2, nullptr, [](sqlite::Connection &db, int, int) { db.execute("ALTER TABLE t ADD COLUMN y TEXT"); }};
        auto db = await(sqlite::Database::open(path, working));
        QCOMPARE(RawSqlite(path).userVersion(), 2);
        QCOMPARE(RawSqlite(path).columns("t").size(), 2);
    }

    // A new file is made without waiting for the disk; what the connection keeps afterwards must not be that.
    void aWriteAheadLogFlushesItsCommitsAtCheckpoints_data()
    {
        QTest::addColumn<QString>("stored");  // the file before the opening
        QTest::newRow("new file") << QString();
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("rollback journal") << QStringLiteral("delete");
        QTest::newRow("write-ahead log") << QStringLiteral("wal");
    }

    // Whatever journal the file had, opening with writeAheadLog ends in WAL mode with synchronous
    // at 1.
    void aWriteAheadLogFlushesItsCommitsAtCheckpoints()
    {
        QFETCH(QString, stored);
        const QString path = freshPath(QStringLiteral("journal-%1.db").arg(QTest::currentDataTag()));
        if (stored == QStringLiteral("empty")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (!stored.isEmpty()) {
            RawSqlite raw(path);
            raw.exec(QStringLiteral("PRAGMA journal_mode = %1").arg(stored));
            raw.exec("CREATE TABLE t (x INTEGER)");
            raw.exec("PRAGMA user_version = 1");
        }
        StepLog log;
        sqlite::OpenOptions options = loggingOptions(1, log);
        options.writeAheadLog = true;
        auto db = await(sqlite::Database::open(path, options));
        QCOMPARE(await(db->query("PRAGMA journal_mode"))[0].value("journal_mode").toString(), QStringLiteral("wal"));
        QCOMPARE(await(db->query("PRAGMA synchronous"))[0].value("synchronous").toInt(), 1);  // NORMAL
        // Files set to version 1 run no step; a new file and an empty one have no version, so
        // create runs.
        QCOMPARE(log.calls, stored == QStringLiteral("delete") || stored == QStringLiteral("wal")
                                ? QStringList{} : QStringList{"create 1"});
        await(db->execute("INSERT INTO t (x) VALUES (7)"));
        // Opened after the insert, this connection sees the committed row and the version.
        RawSqlite other(path);
        QCOMPARE(other.userVersion(), 1);
        QCOMPARE(other.rows("SELECT x FROM t"), (QList<QVariantList>{{7}}));
    }

    // The file holds t but user_version is 0, so the create step runs, its CREATE TABLE fails, and
    // the version stays 0.
    void aCreateStepThatMeetsAnExistingTableFails()
    {
        // A file without a version is taken as new, whatever it holds.
        const QString path = freshPath("unversioned.db");
        RawSqlite(path).exec("CREATE TABLE t (x INTEGER)");
        StepLog log;
        QVERIFY_THROWS_EXCEPTION(sqlite::Error, await(sqlite::Database::open(path, loggingOptions(1, log))));
        QCOMPARE(RawSqlite(path).userVersion(), 0);
    }

    void valuesRoundTripThroughBoundArguments_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        QTest::newRow("NULL") << QVariant() << QVariant();
        QTest::newRow("empty text is not NULL") << QVariant(QString("")) << QVariant(QString(""));
        // Integers come back as qint64 whatever width they were bound with, and true as 1.
        QTest::newRow("int") << QVariant(42) << QVariant(qint64(42));
        QTest::newRow("large negative") << QVariant(qint64(-9'000'000'000'000)) << QVariant(qint64(-9'000'000'000'000));
        QTest::newRow("bool") << QVariant(true) << QVariant(qint64(1));
        QTest::newRow("double") << QVariant(2.5) << QVariant(2.5);
        QTest::newRow("unicode text") << QVariant(QStringLiteral("सर्वे – ok")) << QVariant(QStringLiteral("सर्वे – ok"));
        QTest::newRow("text that looks like SQL") << QVariant(QStringLiteral("x'); DROP TABLE t; --"))
                                                  << QVariant(QStringLiteral("x'); DROP TABLE t; --"));
        // The length of 3 keeps the zero byte in the blob.
        QTest::newRow("blob with a zero byte") << QVariant(QByteArray("a\0b", 3)) << QVariant(QByteArray("a\0b", 3));
    }

    void valuesRoundTripThroughBoundArguments()
    {
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        auto db = openPlain(freshPath("values.db"));
        // All rows share one file, so the table may already exist and is emptied first.
        await(db->execute("CREATE TABLE IF NOT EXISTS t (v)"));
        await(db->execute("DELETE FROM t"));
        // execute yields the number of changed rows.
        QCOMPARE(await(db->execute("INSERT INTO t (v) VALUES (?)", {value})), qint64(1));
        const sqlite::Rows rows = await(db->query("SELECT v, typeof(v) AS kind FROM t"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].value("v"), stored);
        QCOMPARE(rows[0].isNull("v"), !stored.isValid());
        // typeof gives "null" only for the NULL row.
        QVERIFY(rows[0].value("kind").toString() != "null" || !stored.isValid());
    }

    void rowsKeepTheStatementsColumnOrder()
    {
        auto db = openPlain(freshPath("order.db"));
        await(db->execute("CREATE TABLE t (a, b, c)"));
        await(db->execute("INSERT INTO t VALUES (1, 2, 3)"));
        const sqlite::Rows rows = await(db->query("SELECT c, a, b FROM t"));
        QStringList names;
        // columns() gives name and value pairs in the statement's order.
        for (const auto &[name, value] : rows[0].columns())
            names << name;
        QCOMPARE(names, QStringList({"c", "a", "b"}));
    }

    void statementsRunInTheOrderIssued()
    {
        auto db = openPlain(freshPath("issue-order.db"));
        await(db->execute("CREATE TABLE t (n INTEGER)"));
        // Issued without waiting in between; the last one must see all the others.
        QList<QFuture<qint64>> inserts;
        // The 50 futures are not awaited; the query issued next must still see every insert, in
        // order by rowid.
        for (int n = 0; n < 50; ++n)
            inserts << db->execute("INSERT INTO t (n) VALUES (?)", {n});
        const sqlite::Rows rows = await(db->query("SELECT n FROM t ORDER BY rowid"));
        QCOMPARE(rows.size(), 50);
        for (int n = 0; n < 50; ++n)
            QCOMPARE(rows[n].value("n").toInt(), n);
    }

    void failuresArriveThroughTheFuture_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("syntax") << "SELEKT 1" << QVariantList{} << "syntax error";
        QTest::newRow("no such table") << "SELECT * FROM missing_table" << QVariantList{} << "no such table";
        // Row 1 is already present, so inserting id 1 breaks the primary key.
        QTest::newRow("constraint") << "INSERT INTO t (id) VALUES (?)" << QVariantList{1} << "UNIQUE constraint";
        QTest::newRow("argument count") << "SELECT * FROM t WHERE id = ?" << QVariantList{} << "takes 1 arguments";
        // A QPoint has no SQLite type to bind to.
        QTest::newRow("argument type") << "SELECT ?" << QVariantList{QVariant(QPoint(1, 2))} << "unsupported type";
    }

    void failuresArriveThroughTheFuture()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, args);
        QFETCH(QString, message);
        auto db = openPlain(freshPath("failures.db"));
        await(db->execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY)"));
        // All rows share the file, so the table and row 1 are made only when missing.
        await(db->execute("INSERT OR IGNORE INTO t (id) VALUES (1)"));
        try {
            // The failure comes out of await, not out of the call that issued the statement.
            await(db->query(sql, args));
            QFAIL("the statement should have failed");
        } catch (const sqlite::Error &error) {
            QVERIFY2(QString::fromUtf8(error.what()).contains(message), error.what());
        }
        // The worker goes on after a failure.
        QCOMPARE(await(db->query("SELECT count(*) AS n FROM t"))[0].value("n").toInt(), 1);
    }

    void statementsIssuedTogetherTakeEffectTogether_data()
    {
        QTest::addColumn<QString>("second");
        QTest::addColumn<QList<int>>("stored");
        QTest::newRow("all succeed") << "INSERT INTO t (id) VALUES (2)" << QList<int>{1, 2};
        // The second insert repeats id 1, so the first insert is undone too and nothing is stored.
        QTest::newRow("the second fails") << "INSERT INTO t (id) VALUES (1)" << QList<int>{};
    }

    void statementsIssuedTogetherTakeEffectTogether()
    {
        QFETCH(QString, second);
        QFETCH(QList<int>, stored);
        auto db = openPlain(freshPath("together.db"));
        await(db->execute("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY)"));
        await(db->execute("DELETE FROM t"));
        bool failed = false;
        try {
            // Each entry is a statement with its own arguments.
            await(db->executeTogether({{"INSERT INTO t (id) VALUES (?)", {1}}, {second, {}}}));
        } catch (const sqlite::Error &error) {
            failed = true;
            QVERIFY2(QString::fromUtf8(error.what()).contains("UNIQUE constraint"), error.what());
        }
        QCOMPARE(failed, stored.isEmpty());
        QList<int> ids;
        for (const sqlite::Row &row : await(db->query("SELECT id FROM t ORDER BY id")))
            ids << row.value("id").toInt();
        QCOMPARE(ids, stored);
        // No transaction is left open: a later statement commits on its own, seen by another connection.
        await(db->execute("INSERT INTO t (id) VALUES (9)"));
        // A separate connection to the same file sees row 9 only if it was committed.
        QCOMPARE(RawSqlite(db->path()).rows("SELECT id FROM t WHERE id = 9").size(), 1);
    }

    void onePathIsOneSharedDatabase()
    {
        const QString path = freshPath("shared.db");
        auto first = openPlain(path);
        // The "./" spells the same file another way, and open still returns the same object.
        auto second = openPlain(_dir.path() + "/./shared.db");
        QCOMPARE(first.get(), second.get());
        // A different file gives a different object.
        QVERIFY(openPlain(freshPath("other.db")).get() != first.get());
    }
};

// A QCoreApplication is provided, so the futures can finish without a GUI.
QTEST_GUILESS_MAIN(DatabaseTest)
#include "tst_database.moc"
