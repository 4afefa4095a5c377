#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/local_store.h"

#include <QTemporaryDir>
#include <QtTest>
#include <barrier>
#include <thread>

using local_cloud::StoreConnection;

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
};

QTEST_GUILESS_MAIN(LocalStoreTest)
#include "tst_local_store.moc"
