/*
 * Tests a registry of active and recent transfers that reads time from an injected clock. Each
 * test builds a Fixture whose clock returns a field the test moves, so speeds come from exact
 * elapsed times. Changes are announced through activeStream, recentStream and activeChanged only
 * once control is back in the event loop, so tests wait with QTRY_COMPARE or call settle to drain
 * and forget earlier announcements. The lists from currentActive and currentRecent hold pointers
 * to the registry's own records, so a list taken earlier still shows later progress on those
 * records.
 */
#include "app/core/services/transfer_manager.h"

#include <QSignalSpy>
#include <QtTest>

using namespace std::chrono_literals;
using Time = TransferItem::Clock::time_point;

namespace {

// A registry on a clock that only the test moves.
struct Fixture {
    // The value is arbitrary but fixed; tests compare startTime against now, so moving now before
    // a call sets what the registry records.
    Time now = Time(1'700'000'000s);
    // The lambda reads now at each call rather than copying it, and now is declared first so it is
    // initialised before the registry exists.
    TransferManager registry{[this] { return now; }};
    // The spies are set up before any action, so every emission made during a test is counted.
    QSignalSpy active{&registry, &TransferManager::activeStream};
    QSignalSpy recent{&registry, &TransferManager::recentStream};

    // Starts a direct upload named id plus ".jpg" under survey S1; callers pass a total of 0 for
    // transfers whose size is unknown.
    void start(const QString &id, qint64 total = 10'000)
    {
        registry.startTransfer(id + ".jpg", id, TransferManager::kDirect, QStringLiteral("S1"), total,
                               QStringLiteral("MH12"));
    }
    // Lets queued announcements arrive, then forgets them.
    void settle()
    {
        // Queued emissions must be delivered before the clears, or they would arrive later and
        // inflate the counts a test checks next.
        QCoreApplication::processEvents();
        active.clear();
        recent.clear();
    }
};

// Precondition: the spy holds at least one emission; its first argument is the announced list.
TransferList lastList(const QSignalSpy &spy) { return spy.last().first().value<TransferList>(); }

QStringList fileNames(const TransferList &list)
{
    QStringList names;
    for (const auto &item : list)
        names.append(item->fileName);
    return names;
}

}  // namespace

class TransferManagerTest : public QObject {
    Q_OBJECT
private slots:
    // The second start leaves the vehicle number out, so it stays nullopt.
    void startRecordsTheTransferAndAnnouncesAfterTheStep()
    {
        Fixture f;
        f.registry.startTransfer("a.jpg", "u1", TransferManager::kDirect, QStringLiteral("S1"), 5000,
                                 QStringLiteral("MH 12"));
        f.registry.startTransfer("b.mp4", "c1", TransferManager::kCloud, std::nullopt, 0);

        // Nothing reaches a listener inside the producer's step.
        QCOMPARE(f.active.count(), 0);
        // Two starts give two separate emissions, each with its own snapshot, not one merged
        // notice.
        QTRY_COMPARE(f.active.count(), 2);
        // Each announcement carries the list as it was when the change happened.
        QCOMPARE(fileNames(f.active.at(0).first().value<TransferList>()), QStringList{"a.jpg"});
        QCOMPARE(fileNames(lastList(f.active)), (QStringList{"a.jpg", "b.mp4"}));
        QCOMPARE(f.recent.count(), 0);

        const TransferList current = f.registry.currentActive();
        QCOMPARE(fileNames(current), (QStringList{"a.jpg", "b.mp4"}));
        const TransferItem &upload = *current.at(0);
        QCOMPARE(upload.surveyId, std::optional<QString>("S1"));
        QCOMPARE(upload.vehicleNumber, std::optional<QString>("MH 12"));
        QCOMPARE(upload.totalBytes, 5000);
        QCOMPARE(upload.transferredBytes, 0);
        QCOMPARE(upload.transferType, QStringLiteral("direct"));
        // startTime is the clock's value at the moment of the start call.
        QVERIFY(upload.startTime == f.now);
        QCOMPARE(upload.speedBytesPerSecond, 0.0);
        QCOMPARE(upload.error, std::nullopt);
        QCOMPARE(upload.savedPath, std::nullopt);
        const TransferItem &download = *current.at(1);
        QCOMPARE(download.surveyId, std::nullopt);
        QCOMPARE(download.vehicleNumber, std::nullopt);
        QCOMPARE(download.transferType, QStringLiteral("cloud"));
    }

    void unknownIdsChangeNothing()
    {
        Fixture f;
        f.start("u1");
        f.registry.completeTransfer("u1", "/media/u1.jpg");
        f.settle();

        // Progress for an id that was never started is dropped without any announcement.
        f.registry.addBytes(100, "ghost");
        f.registry.setTransferredBytes("ghost", 1000, 500);
        QCoreApplication::processEvents();
        QCOMPARE(f.active.count(), 0);

        // Finishing an unknown id still re-announces the active list, but the recent list stays.
        f.registry.completeTransfer("ghost", "/media/ghost.jpg");
        // u1 is no longer active, so this late failure is ignored: its recent record keeps no
        // error, as checked below.
        f.registry.failTransfer("u1", "too late");
        // One emission for the unknown completion and one for the late failure, both with an empty
        // active list.
        QTRY_COMPARE(f.active.count(), 2);
        QVERIFY(lastList(f.active).isEmpty());
        QCOMPARE(f.recent.count(), 0);
        QCOMPARE(fileNames(f.registry.currentRecent()), QStringList{"u1.jpg"});
        QCOMPARE(f.registry.currentRecent().first()->error, std::nullopt);
    }

    void restartReplacesInPlace()
    {
        Fixture f;
        f.start("u1");
        f.start("u2");
        f.start("u3");
        f.now += 2s;
        f.registry.addBytes(4000, "u2");
        // Keeps the record as it was before the restart, with its 4000 bytes.
        const auto oldRecord = f.registry.currentActive().at(1);

        // Restarting an active id replaces the record at its position, index 1, rather than
        // appending a new one.
        f.registry.startTransfer("again.jpg", "u2", TransferManager::kDirect, QStringLiteral("S2"), 8000);

        const TransferList active = f.registry.currentActive();
        QCOMPARE(fileNames(active), (QStringList{"u1.jpg", "again.jpg", "u3.jpg"}));
        QCOMPARE(active.at(1)->transferredBytes, 0);
        QCOMPARE(active.at(1)->speedBytesPerSecond, 0.0);
        QVERIFY(active.at(1)->startTime == f.now);
        // The speed now counts from the new start.
        f.now += 1s;
        f.registry.addBytes(1000, "u2");
        // The 4000 bytes from before the restart don't count: 1000 bytes over 1 s since the new
        // start gives 1000.0.
        QCOMPARE(active.at(1)->speedBytesPerSecond, 1000.0);
        // A record handed out before the restart is no longer updated.
        QCOMPARE(oldRecord->transferredBytes, 4000);
    }

    // The rows show the rule: elapsed time is cut to whole milliseconds and speed stays 0 unless
    // more than 300 ms passed; a clock that went back also gives 0.
    void speedIsTheAverageOnceMoreThanAThirdOfASecondPassed_data()
    {
        QTest::addColumn<qint64>("elapsedMicroseconds");
        QTest::addColumn<double>("speed");

        QTest::newRow("at the start") << qint64(0) << 0.0;
        QTest::newRow("299 ms") << qint64(299'000) << 0.0;
        QTest::newRow("exactly 300 ms") << qint64(300'000) << 0.0;
        QTest::newRow("300.9 ms counts as 300") << qint64(300'900) << 0.0;
        // 301 ms is the first counted value: 3000 / 0.301 is about 9966.8 bytes per second.
        QTest::newRow("301 ms") << qint64(301'000) << 3000 / 0.301;
        QTest::newRow("one second") << qint64(1'000'000) << 3000.0;
        // 1,999,999 µs is cut to 1999 ms, so 3000 / 1.999 is about 1500.75.
        QTest::newRow("whole milliseconds only") << qint64(1'999'999) << 3000 / 1.999;
        QTest::newRow("clock moved back") << qint64(-5'000'000) << 0.0;
    }

    void speedIsTheAverageOnceMoreThanAThirdOfASecondPassed()
    {
        QFETCH(qint64, elapsedMicroseconds);
        QFETCH(double, speed);
        Fixture f;
        f.start("u1");
        f.now += std::chrono::microseconds(elapsedMicroseconds);
        f.registry.addBytes(3000, "u1");
        QCOMPARE(f.registry.currentActive().first()->speedBytesPerSecond, speed);

        // The same rule after a progress report.
        f.start("c1", 0);
        f.now += std::chrono::microseconds(elapsedMicroseconds);
        // The arguments are total, then transferred; a total of 0 is passed here.
        f.registry.setTransferredBytes("c1", 0, 3000);
        QCOMPARE(f.registry.currentActive().last()->speedBytesPerSecond, speed);
    }

    void speedAndTotalFollowTheUpdates()
    {
        Fixture f;
        f.start("u1");
        f.now += 1s;
        f.registry.addBytes(4000, "u1");
        f.now += 3s;
        f.registry.addBytes(4000, "u1");
        const auto record = f.registry.currentActive().first();
        // The average over the whole transfer, not the last interval's rate.
        QCOMPARE(record->speedBytesPerSecond, 2000.0);
        // A clock that moves back keeps the last speed.
        f.now -= 10s;
        // Elapsed time is now -6 s, so the byte count still grows to 9000 but the speed is not
        // recomputed.
        f.registry.addBytes(1000, "u1");
        QCOMPARE(record->transferredBytes, 9000);
        QCOMPARE(record->speedBytesPerSecond, 2000.0);

        f.start("c1", 0);
        f.registry.setTransferredBytes("c1", 0, 500);
        const auto download = f.registry.currentActive().last();
        QCOMPARE(download->totalBytes, 0);
        f.registry.setTransferredBytes("c1", 20'000, 700);
        QCOMPARE(download->totalBytes, 20'000);
        QCOMPARE(download->transferredBytes, 700);
        // A negative total leaves the known total of 20,000 as it was.
        f.registry.setTransferredBytes("c1", -1, 900);
        QCOMPARE(download->totalBytes, 20'000);
        QCOMPARE(download->transferredBytes, 900);
    }

    void completionAndFailureMoveToTheFrontOfRecent()
    {
        Fixture f;
        f.start("u1");
        f.start("u2");
        f.start("c1", 0);
        f.now += 2s;
        // 3000 bytes over 2 s, which the failed record keeps as 1500.0.
        f.registry.addBytes(3000, "u2");
        f.settle();

        f.registry.completeTransfer("u1", "/media/S1/u1.jpg");
        f.registry.failTransfer("u2", "disk full");
        // Each finishing call gives one active and one recent emission; a new recent record goes
        // to the front.
        f.registry.completeTransfer("c1", "/media/S1/c1.jpg");

        QTRY_COMPARE(f.recent.count(), 3);
        QCOMPARE(f.active.count(), 3);
        QCOMPARE(fileNames(f.recent.at(0).first().value<TransferList>()), QStringList{"u1.jpg"});
        QCOMPARE(fileNames(lastList(f.recent)), (QStringList{"c1.jpg", "u2.jpg", "u1.jpg"}));
        QCOMPARE(fileNames(f.active.at(0).first().value<TransferList>()), (QStringList{"u2.jpg", "c1.jpg"}));
        QVERIFY(lastList(f.active).isEmpty());

        const TransferList recent = f.registry.currentRecent();
        const TransferItem &download = *recent.at(0);
        QCOMPARE(download.savedPath, std::optional<QString>("/media/S1/c1.jpg"));
        // Completion with an unknown total leaves the transferred bytes at 0, while u1 below ends
        // with its transferred bytes equal to its total.
        QCOMPARE(download.totalBytes, 0);
        QCOMPARE(download.transferredBytes, 0);
        QCOMPARE(download.progress(), 0.0);
        const TransferItem &failed = *recent.at(1);
        QCOMPARE(failed.error, std::optional<QString>("disk full"));
        QCOMPARE(failed.savedPath, std::nullopt);
        QCOMPARE(failed.transferredBytes, 3000);
        QCOMPARE(failed.speedBytesPerSecond, 1500.0);
        const TransferItem &completed = *recent.at(2);
        QCOMPARE(completed.transferredBytes, completed.totalBytes);
        QCOMPARE(completed.progress(), 1.0);
        QCOMPARE(completed.error, std::nullopt);
    }

    void recentListLimits_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<bool>("failure");
        QTest::addColumn<int>("after");

        // The rows show that a completion drops the oldest record only once 100 are held, while a
        // failure drops one once 20 or more are held.
        QTest::newRow("completion at 99") << 99 << false << 100;
        QTest::newRow("completion at 100") << 100 << false << 100;
        QTest::newRow("completion at 20") << 20 << false << 21;
        QTest::newRow("failure at 19") << 19 << true << 20;
        QTest::newRow("failure at 20") << 20 << true << 20;
        QTest::newRow("failure at 60") << 60 << true << 60;
        QTest::newRow("failure at 100") << 100 << true << 100;
    }

    void recentListLimits()
    {
        QFETCH(int, before);
        QFETCH(bool, failure);
        QFETCH(int, after);
        Fixture f;
        // Fills recent with completed records so that "0.jpg" is the oldest, at the end.
        for (int i = 0; i < before; ++i) {
            const QString id = QString::number(i);
            f.start(id);
            f.registry.completeTransfer(id, "/media/" + id);
        }
        QCOMPARE(f.registry.currentRecent().size(), before);
        f.settle();

        f.start("new");
        if (failure)
            f.registry.failTransfer("new", "broken");
        else
            f.registry.completeTransfer("new", "/media/new");

        const TransferList recent = f.registry.currentRecent();
        QCOMPARE(recent.size(), after);
        QCOMPARE(recent.first()->fileName, QStringLiteral("new.jpg"));
        // When one record gave way, it was the oldest.
        const QString oldestKept = after == before + 1 ? "0.jpg" : "1.jpg";
        QCOMPARE(recent.last()->fileName, oldestKept);
        // settle cleared earlier emissions, so the single finishing call gives exactly one recent
        // emission.
        QTRY_COMPARE(f.recent.count(), 1);
        QCOMPARE(fileNames(lastList(f.recent)), fileNames(recent));
    }

    void handedOutListsAreValuesButShareTheRecords()
    {
        Fixture f;
        f.start("u1");
        const TransferList active = f.registry.currentActive();
        const TransferList recent = f.registry.currentRecent();

        f.start("u2");
        f.now += 1s;
        f.registry.addBytes(2500, "u1");
        // The list taken before u2 started still holds one entry: the lists are copies.
        QCOMPARE(active.size(), 1);
        // The record itself is the registry's: a reader sees its progress.
        QCOMPARE(active.first()->transferredBytes, 2500);

        f.registry.completeTransfer("u1", "/media/u1.jpg");
        QCOMPARE(active.size(), 1);
        // The copy of recent taken before the completion stays empty.
        QVERIFY(recent.isEmpty());
        QCOMPARE(active.first()->savedPath, std::optional<QString>("/media/u1.jpg"));
    }

    // With thousands of uploads started and left, neither a chunk's progress nor a listener that shows only the
    // latest list may cost a pass over every transfer.
    void aListenerOfChangesOnlyGetsOneNoticePerStepAndNoCopies()
    {
        Time now = Time(1'700'000'000s);
        TransferManager registry{[&] { return now; }};
        // activeChanged carries no list, unlike activeStream.
        QSignalSpy changed(&registry, &TransferManager::activeChanged);
        for (const QString id : {"u1", "u2", "u3"})
            registry.startTransfer(id + ".jpg", id, TransferManager::kDirect, QStringLiteral("S1"), 10'000);
        QCOMPARE(changed.count(), 0);
        // Three starts in one step are merged into a single notice.
        QTRY_COMPARE(changed.count(), 1);

        const TransferList shown = registry.currentActive();
        now += 1s;
        registry.addBytes(2500, "u2");
        // Progress alone also raises a notice.
        QTRY_COMPARE(changed.count(), 2);
        // Progress changes the records, not the list: the list handed out before is still the list.
        QVERIFY(registry.currentActive().isSharedWith(shown));
        QCOMPARE(registry.currentActive().at(1)->transferredBytes, 2500);

        registry.completeTransfer("u1", "/media/u1.jpg");
        registry.failTransfer("u3", "gone");
        // A completion and a failure in the same step give one notice.
        QTRY_COMPARE(changed.count(), 3);
        QCOMPARE(fileNames(registry.currentActive()), QStringList{"u2.jpg"});
        // The list taken earlier keeps all three entries after the registry's list shrank.
        QCOMPARE(fileNames(shown), (QStringList{"u1.jpg", "u2.jpg", "u3.jpg"}));
    }

    void derivedValues_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("transferred");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("progress");
        QTest::addColumn<qint64>("remaining");

        // The rows show that progress is transferred over total, held between 0 and 1 and 0 for a
        // total of 0 or less. Remaining time is 0 unless the speed is above 1024; otherwise it is
        // the bytes left over the speed, rounded half up.
        QTest::newRow("unknown total") << qint64(0) << qint64(0) << 0.0 << 0.0 << qint64(0);
        QTest::newRow("unknown total, bytes in") << qint64(0) << qint64(500) << 5000.0 << 0.0 << qint64(0);
        QTest::newRow("negative total") << qint64(-10) << qint64(5) << 0.0 << 0.0 << qint64(0);
        QTest::newRow("a quarter") << qint64(1000) << qint64(250) << 0.0 << 0.25 << qint64(0);
        QTest::newRow("more than the total") << qint64(1000) << qint64(1500) << 9000.0 << 1.0 << qint64(0);
        QTest::newRow("negative bytes") << qint64(1000) << qint64(-10) << 0.0 << 0.0 << qint64(0);
        // 100,000 bytes at exactly 1024 still give 0, though about 98 s remain.
        QTest::newRow("speed exactly 1024") << qint64(100'000) << qint64(0) << 1024.0 << 0.0 << qint64(0);
        // 10,000 / 1024.5 is about 9.76, which rounds to 10.
        QTest::newRow("speed just above 1024") << qint64(10'000) << qint64(0) << 1024.5 << 0.0 << qint64(10);
        // 5000 / 2000 = 2.5 rounds up to 3, where 4800 / 2000 = 2.4 rounds down to 2.
        QTest::newRow("half rounds up") << qint64(5000) << qint64(0) << 2000.0 << 0.0 << qint64(3);
        QTest::newRow("below half rounds down") << qint64(4800) << qint64(0) << 2000.0 << 0.0 << qint64(2);
        QTest::newRow("done") << qint64(4000) << qint64(4000) << 2000.0 << 1.0 << qint64(0);
        // 6,000,000,000 bytes left at 2,000,000 per second gives 3000 s, with totals beyond the
        // 32-bit range.
        QTest::newRow("large file") << qint64(8'000'000'000) << qint64(2'000'000'000) << 2'000'000.0 << 0.25
                                    << qint64(3000);
    }

    void derivedValues()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, transferred);
        QFETCH(double, speed);
        QFETCH(double, progress);
        QFETCH(qint64, remaining);
        // A bare record: only the three fields set below affect the results.
        TransferItem item;
        item.totalBytes = total;
        item.transferredBytes = transferred;
        item.speedBytesPerSecond = speed;
        QCOMPARE(item.progress(), progress);
        QCOMPARE(item.remainingSeconds(), remaining);
    }
};

// A QCoreApplication is provided, so queued delivery and processEvents work without a GUI.
QTEST_GUILESS_MAIN(TransferManagerTest)
#include "tst_transfer_manager.moc"
