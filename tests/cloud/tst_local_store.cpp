#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/local_store.h"
#include "tests/support/raw_sqlite.h"

#include <QTemporaryDir>
#include <QtTest>
#include <barrier>
#include <thread>

using local_cloud::StoreConnection;

namespace {
QStringList idsOf(const std::vector<local_cloud::StoredDocument> &documents)
{
    QStringList ids;
    for (const auto &document : documents)
        ids << document.id;
    return ids;
}
}  // namespace

class LocalStoreTest : public QObject {
    Q_OBJECT

private slots:
    // The product's clients, the admin and the phone simulator each open their own connection, often on a file
    // that none of them has created yet: the first switches it to WAL while the others read its header.
    void connectionsOpenedAtOnceOnANewFileAllWork()
    {
        constexpr int kConnections = 4;
        constexpr int kRounds = 40;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());

        for (int round = 0; round < kRounds; ++round) {
            const QString file = dir.filePath(QStringLiteral("round-%1.sqlite").arg(round));
            std::barrier start(kConnections);
            std::vector<QString> failures(kConnections);
            std::vector<std::thread> threads;
            for (int i = 0; i < kConnections; ++i) {
                threads.emplace_back([&, i] {
                    start.arrive_and_wait();
                    try {
                        StoreConnection connection(file);
                        const QString id = QString::number(i);
                        connection.writeDocument("c/" + id, "c", id, "{}");
                        connection.readCollection("c");
                    } catch (const cloud::CloudError &error) {
                        failures[i] = error.message();
                    }
                });
            }
            for (std::thread &thread : threads)
                thread.join();
            for (const QString &failure : failures)
                QVERIFY2(failure.isEmpty(), qPrintable(QStringLiteral("round %1: %2").arg(round).arg(failure)));

            StoreConnection reader(file);
            QCOMPARE(reader.readCollection("c").size(), std::size_t(kConnections));
        }
    }

    // A file written before the store indexed filtered fields and counted changes: its equality queries are
    // answered through an index (not by reading every document of the collection), its changes are counted
    // whichever connection makes them, and a row that is not JSON breaks neither the index nor later writes.
    void oldFilesGetFieldIndexesAndChangeCounters()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("old.sqlite"));
        {
            testing_support::RawSqlite raw(file);
            raw.exec("PRAGMA journal_mode=WAL");
            raw.exec("CREATE TABLE documents (path TEXT PRIMARY KEY NOT NULL, collection TEXT NOT NULL,"
                     " id TEXT NOT NULL, data TEXT NOT NULL)");
            raw.exec("CREATE INDEX documents_by_collection ON documents (collection, id)");
            raw.exec(R"(INSERT INTO documents VALUES ('c/a', 'c', 'a', '{"status":"uploaded"}'),)"
                     R"( ('c/b', 'c', 'b', '{"status":"downloaded"}'), ('c/bad', 'c', 'bad', 'not json'),)"
                     R"( ('c/s', 'c', 's', '{"Status":"uploaded"}'), ('d/a', 'd', 'a', '{"status":"uploaded"}'))");
        }
        StoreConnection connection(file);
        QCOMPARE(idsOf(connection.readCollectionWhereText("c", "status", "uploaded")), QStringList{"a"});
        QCOMPARE(idsOf(connection.readCollectionWhereText("c", "Status", "uploaded")), QStringList{"s"});
        for (const QString field : {"status", "Status"}) {
            const QString plan = connection.queryPlanWhereText(field);
            QVERIFY2(plan.contains("USING INDEX documents_by_field_") && !plan.contains("SCAN"), qPrintable(plan));
        }

        // A field name is written into the SQL text: anything but a plain name is refused.
        const QString badNames[] = {"status') = 1 OR ('' = '", "a\n", "", "a.b", "a'b", "1a", QString(200, 'a')};
        for (const QString &name : badNames) {
            QVERIFY_THROWS_EXCEPTION(cloud::CloudError, connection.readCollectionWhereText("c", name, "uploaded"));
            QVERIFY(!local_cloud::isPlainFieldName(name));
        }
        QVERIFY(local_cloud::isPlainFieldName(QString(local_cloud::kMaxPlainFieldNameLength, 'a')));

        connection.writeDocument("c/bad", "c", "bad", R"({"status":"uploaded"})");
        QCOMPARE(idsOf(connection.readCollectionWhereText("c", "status", "uploaded")), (QStringList{"a", "bad"}));

        const auto before = connection.collectionVersions({"c", "d", "never"});
        QCOMPARE(before.at("never"), 0);
        StoreConnection other(file);
        other.writeDocument("c/x", "c", "x", "{}");
        connection.deleteDocument("c/x");
        other.deleteDocument("d/a");
        const auto after = connection.collectionVersions({"c", "d", "never"});
        QCOMPARE(after.at("c"), before.at("c") + 2);
        QCOMPARE(after.at("d"), before.at("d") + 1);
        QCOMPARE(after.at("never"), 0);
    }

    // Making an index takes the write lock: a read on a filtered field only queries, and leaves the schema alone.
    void readingOnAFieldMakesNoIndex()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("reads.sqlite"));
        StoreConnection connection(file);
        connection.writeDocument("c/a", "c", "a", R"({"status":"uploaded"})");
        QCOMPARE(idsOf(connection.readCollectionWhereText("c", "status", "uploaded")), QStringList{"a"});
        testing_support::RawSqlite raw(file);
        QCOMPARE(raw.rows("SELECT count(*) FROM sqlite_master WHERE name LIKE 'documents_by_field_%'").at(0).at(0).toInt(),
                 0);
    }
};

QTEST_GUILESS_MAIN(LocalStoreTest)
#include "tst_local_store.moc"
