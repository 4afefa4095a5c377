/*
 * Drives a LiveSyncTab built on a fresh AppFixture and checks its status card, its section
 * headers, its active and recent transfer models and how it opens received files. Each test feeds
 * events through the context's TransferManager and then waits with QTRY_ macros or settle(),
 * because the tab's models and texts receive merged updates later rather than during the call.
 * TabUnderTest pairs the tab with two QAbstractItemModelTesters, so any inconsistent model signal
 * fails the running test at the moment it is emitted. Data-driven slots pair a _data table with a
 * body that fetches the same columns in the same order. The file-opening tests read the launches
 * recorded by the fixture's launcher.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/live_sync_tab.h"
#include "app/core/screens/transfer_file_opening.h"
#include "app/core/screens/transfer_formats.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"
#include "tests/support/property_notifications.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <utility>
#include <vector>

using app::ActiveTransferModel;
using app::LiveSyncTab;
using app::RecentTransferModel;
using testing_support::AppFixture;
using testing_support::await;

using Setup = std::function<void(TransferManager &)>;
// Lets a QTest data column hold a per-row lambda that fills the TransferManager; QFETCH of a
// non-Qt type needs this declaration.
Q_DECLARE_METATYPE(Setup)

namespace {

// Binary megabyte used for sizes and speeds: the formats rows expect megabytes(13'107'200) to read
// 12.5, which is 13'107'200 / 1'048'576.
constexpr qint64 kMiB = 1024 * 1024;

// A live-sync tab, its models checked on every change.
struct TabUnderTest {
    // The testers are initialised after the tab because the members are declared in that order.
    // They watch the tab's models through the QAbstractItemModel base, and QtTest reporting mode
    // turns a broken model rule into a test failure at the moment the model signals it.
    explicit TabUnderTest(AppFixture &fixture)
        : tab(fixture.context()),
          activeTester(static_cast<QAbstractItemModel *>(tab.activeTransfers()),
                       QAbstractItemModelTester::FailureReportingMode::QtTest),
          recentTester(static_cast<QAbstractItemModel *>(tab.recentTransfers()),
                       QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }

    // Casts back to the concrete model types so tests can use their role enums and the
    // one-argument index(row); the tab hands out base pointers.
    ActiveTransferModel &active() { return *static_cast<ActiveTransferModel *>(tab.activeTransfers()); }
    RecentTransferModel &recent() { return *static_cast<RecentTransferModel *>(tab.recentTransfers()); }

    // Declared first so it is built before, and destroyed after, the testers that watch its
    // models.
    LiveSyncTab tab;
    QAbstractItemModelTester activeTester;
    QAbstractItemModelTester recentTester;
};

// Reads one role of one active row. For example, activeValue(t, 0, SpeedRole) is the speed text of
// the first running transfer.
QVariant activeValue(TabUnderTest &t, int row, int role) { return t.active().data(t.active().index(row), role); }

// Starts and at once completes count transfers of 1000 bytes each. Ids run t0 to t(count-1) and
// names photo_0.jpg upward, so the newest is photo_(count-1).jpg. Calling it again starts from id
// t0 once more.
void completeTransfers(TransferManager &transfers, int count)
{
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("t%1").arg(i);
        transfers.startTransfer(QStringLiteral("photo_%1.jpg").arg(i), id, "direct", "S1", 1000);
        transfers.completeTransfer(id, QStringLiteral("/nowhere/photo_%1.jpg").arg(i));
    }
}

// Gives a merged update that may still be on its way the time to arrive.
void settle() { QVERIFY(testing_support::runTimerPeriods(app::UpdateCoalescer::kInterval, 3)); }

}  // namespace

class LiveSyncTabTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the stored pairing uid, whether an account is signed in and a setup, then the
    // expected kind, title, line and badge. The rows show that a tab with no pairing and no
    // account reads disconnected even with a running transfer. A paired uid without a sign-in is
    // enough to show progress, and after a failure the card goes back to waiting and names the
    // last file.
    void theStatusCardFollowsAccountAndTransfers_data()
    {
        QTest::addColumn<QString>("pairedUid");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("badge");

        // Texts that several rows share; the badge column is empty wherever the card shows no
        // badge.
        const QString disconnected = "कंप्यूटर कनेक्ट नहीं है (Disconnected)";
        const QString scan = "मीडिया प्राप्त करने के लिए मोबाइल ऐप से QR कोड स्कैन करें।";
        const QString waiting = "मीडिया की प्रतीक्षा में (फ़ाइलें प्राप्त करने के लिए तैयार)";
        const Setup nothing = [](TransferManager &) {};
        // 4246 of 10000 bytes is 0.4246, which as a whole percent is the 42% badge of the "one,
        // whole percent" row; its line carries the vehicle number MH12AB1234.
        const Setup oneAt42 = [](TransferManager &m) {
            m.startTransfer("a.jpg", "t1", "direct", "S1", 10000, "MH12AB1234");
            m.addBytes(4246, "t1");
        };

        QTest::newRow("not connected, nothing") << "" << false << nothing << "notConnected" << disconnected << scan
                                                << "";
        QTest::newRow("not connected, transfers") << "" << false << oneAt42 << "notConnected" << disconnected
                                                  << scan << "";
        QTest::newRow("signed in, idle") << "" << true << nothing << "idle" << waiting
                                         << "मोबाइल से फोटो/वीडियो आते ही यहाँ अपने आप सेव हो जाएंगे।"
                                         << "रेडी (Online)";
        QTest::newRow("one, whole percent") << "u1" << false << oneAt42 << "receivingOne"
                                            << "फ़ाइल प्राप्त हो रही है: a.jpg"
                                            << "डायरेक्ट वाई-फ़ाई (LAN) • MH12AB1234" << "42%";
        // Three active transfers switch the title to the several-files text with the count 3. The
        // expected line belongs to c1, the first one started, even though c1 has size 0. The badge
        // stays empty.
        QTest::newRow("three, first without size")
            << "u1" << false
            << Setup([](TransferManager &m) {
                   m.startTransfer("cloud.mp4", "c1", "cloud", "Folder", 0);
                   m.startTransfer("b.jpg", "t2", "direct", "S1", 1000, "KA01");
                   m.startTransfer("c.jpg", "t3", "direct", "S1", 1000);
               })
            << "receivingSeveral" << "फ़ाइलें प्राप्त हो रही हैं (3 फ़ाइलें सक्रिय)..." << "क्लाउड सिंक" << "";
        // A completed transfer and then a failed one leave nothing active. The card's line names
        // broken.jpg, the last to end, although it failed.
        QTest::newRow("idle after a failed file")
            << "u1" << false
            << Setup([](TransferManager &m) {
                   m.startTransfer("ok.jpg", "t1", "direct", "S1", 10);
                   m.completeTransfer("t1", "/nowhere/ok.jpg");
                   m.startTransfer("broken.jpg", "t2", "direct", "S1", 10);
                   m.failTransfer("t2", "disk full");
               })
            << "idleAfterFile" << waiting << "पिछली फ़ाइल: broken.jpg • तैयार" << "रेडी (Online)";
    }

    // In the signed-in row the sign-in happens before the tab is built, while setPairedUid and the
    // setup run after it. The card therefore has to follow changes made after construction, and
    // every read is a QTRY_ because the tab's updates arrive later.
    void theStatusCardFollowsAccountAndTransfers()
    {
        QFETCH(QString, pairedUid);
        QFETCH(bool, signedIn);
        QFETCH(Setup, setup);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, line);
        QFETCH(QString, badge);

        AppFixture fixture;
        if (signedIn)
            fixture.signIn("u1");
        TabUnderTest t(fixture);
        t.tab.setPairedUid(pairedUid);
        setup(fixture.context().transfers());

        QTRY_COMPARE(t.tab.statusKind(), kind);
        QTRY_COMPARE(t.tab.statusTitle(), title);
        QTRY_COMPARE(t.tab.statusLine(), line);
        QTRY_COMPARE(t.tab.statusBadge(), badge);
        // The sections show whatever the card says.
        QTRY_COMPARE(t.active().rowCount(), fixture.context().transfers().currentActive().size());
        // hasTransfers is held against the manager's own lists: it is true when either the active
        // or the recent list is non-empty.
        QCOMPARE(t.tab.hasTransfers(), !fixture.context().transfers().currentActive().isEmpty()
                                           || !fixture.context().transfers().currentRecent().isEmpty());
    }

    // The card is read before any account exists. It must then follow the later sign-in without
    // the tab being rebuilt.
    void aSignInTurnsTheCardFromDisconnectedToReady()
    {
        AppFixture fixture;
        TabUnderTest t(fixture);
        QCOMPARE(t.tab.statusKind(), QStringLiteral("notConnected"));
        fixture.signIn("u1");
        QTRY_COMPARE(t.tab.statusKind(), QStringLiteral("idle"));
    }

    // Each row computes its text at data time and the body only compares. megabytes keeps one
    // decimal: 104'000 bytes is about 0.099 MiB and reads 0.1. wholePercent rounds half up, so
    // 0.125 gives 12.5 and then 13%, while precisePercent keeps a decimal, so 0.4246 gives 42.5%.
    // speed(2.25 MiB) reads 2.3 MB/s, and remaining(0) gives the finishing text.
    void formats_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("expected");

        namespace f = app::transfer_formats;
        QTest::newRow("no bytes") << f::megabytes(0) << "0.0";
        QTest::newRow("12.5 MB") << f::megabytes(13'107'200) << "12.5";
        QTest::newRow("just under a tenth") << f::megabytes(104'000) << "0.1";
        QTest::newRow("whole percent") << f::wholePercent(0.4246) << "42%";
        QTest::newRow("percent with a decimal") << f::precisePercent(0.4246) << "42.5%";
        QTest::newRow("an exact half rounds up") << f::wholePercent(0.125) << "13%";
        QTest::newRow("speed") << f::speed(2.25 * kMiB) << "2.3 MB/s";
        QTest::newRow("no speed") << f::speed(0) << "0.0 MB/s";
        QTest::newRow("under a second") << f::remaining(0) << "Finishing...";
        QTest::newRow("seconds left") << f::remaining(12) << "~12s left";
    }

    void formats()
    {
        QFETCH(QString, written);
        QFETCH(QString, expected);
        QCOMPARE(written, expected);
    }

    // 1024 bytes stays below the shown-speed threshold and 20 MiB goes above it, given the elapsed
    // time the body waits for.
    void theStatusLineShowsOnlySpeedsAboveAFifthOfATenth_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("speedShown");
        QTest::newRow("slow") << qint64(1024) << false;
        QTest::newRow("fast") << 20 * kMiB << true;
    }

    // statusShowsSpeed is first pinned at its boundary: 0.05 MiB/s is not shown, 0.0501 MiB/s is.
    // A 100 MiB transfer then gets its bytes only after kSecondsBeforeSpeed has passed since its
    // start time, so the manager has an average speed to report. Only the fast row's status line
    // starts with that speed.
    void theStatusLineShowsOnlySpeedsAboveAFifthOfATenth()
    {
        QFETCH(qint64, bytes);
        QFETCH(bool, speedShown);
        QVERIFY(!app::transfer_formats::statusShowsSpeed(0.05 * kMiB));
        QVERIFY(app::transfer_formats::statusShowsSpeed(0.0501 * kMiB));

        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        TabUnderTest t(fixture);
        t.tab.setPairedUid("u1");
        transfers.startTransfer("a.mp4", "t1", "direct", "S1", 100 * kMiB);
        // Past the time before an average speed is taken, counted as the registry counts it.
        const TransferItem::Clock::time_point started = transfers.currentActive().first()->startTime;
        // Elapsed time is measured from the item's own startTime with the manager's clock, in
        // milliseconds, and must be strictly greater than the threshold.
        QTRY_VERIFY(std::chrono::duration_cast<std::chrono::milliseconds>(TransferItem::Clock::now() - started).count()
                    > 1000 * TransferManager::kSecondsBeforeSpeed);
        transfers.addBytes(bytes, "t1");

        // The item is read after addBytes, so the expected text uses the speed the manager
        // computed rather than one worked out here.
        const TransferItem &item = *transfers.currentActive().first();
        const QString speed = app::transfer_formats::speed(item.speedBytesPerSecond);
        const QString kind = "डायरेक्ट वाई-फ़ाई (LAN)";
        QTRY_COMPARE(t.tab.statusLine(), speedShown ? speed + " • " + kind : kind);
        // The transfer's own card always shows its speed.
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::SpeedRole).toString(), speed);
    }

    // A cloud transfer started with size 0 has nothing to divide progress by. Its row is expected
    // to show zero percent, zero progress, 0.0 / 0.0 MB, zero speed and the finishing text.
    // DirectRole is false because the type is cloud, and the header counts it as one active
    // transfer.
    void aCloudDownloadBeforeItsFirstReportShowsZeros()
    {
        AppFixture fixture;
        TabUnderTest t(fixture);
        fixture.context().transfers().startTransfer("cloud.mp4", "c1", "cloud", "Folder", 0);
        QTRY_COMPARE(t.active().rowCount(), 1);
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::PercentRole).toString(), QStringLiteral("0.0%"));
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::ProgressRole).toDouble(), 0.0);
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::SizeRole).toString(), QStringLiteral("0.0 / 0.0 MB"));
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::SpeedRole).toString(), QStringLiteral("0.0 MB/s"));
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::RemainingRole).toString(), QStringLiteral("Finishing..."));
        QCOMPARE(activeValue(t, 0, ActiveTransferModel::DirectRole).toBool(), false);
        QCOMPARE(t.tab.activeHeader(), QStringLiteral("सक्रिय ट्रांसफर / Active Transfers (1)"));
    }

    // Two 10 MiB transfers are started and only t2 gets bytes: 200 additions of kMiB/40 make 5
    // MiB, so row 1 reads 5.0 / 10.0 MB. The spies show that progress never inserts, removes or
    // resets rows. dataChanged comes fewer than 20 times for 200 additions because updates are
    // merged.
    void progressUpdatesTouchRowsNotTheList()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        TabUnderTest t(fixture);
        transfers.startTransfer("a.jpg", "t1", "direct", "S1", 10 * kMiB, "MH12");
        transfers.startTransfer("b.jpg", "t2", "direct", "S1", 10 * kMiB);
        QTRY_COMPARE(t.active().rowCount(), 2);

        QSignalSpy inserted(&t.active(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&t.active(), &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&t.active(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&t.active(), &QAbstractItemModel::modelReset);
        // Faster than the view updates: merged updates carry the last state.
        for (int i = 0; i < 200; ++i)
            transfers.addBytes(kMiB / 40, "t2");
        // Waits for the last state rather than any intermediate one; settle() then lets a merged
        // update still on its way land before the counts are taken.
        QTRY_COMPARE(activeValue(t, 1, ActiveTransferModel::SizeRole).toString(), QStringLiteral("5.0 / 10.0 MB"));
        settle();
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(resets.count(), 0);
        QVERIFY(changed.count() >= 1);
        QVERIFY(changed.count() < 20);
        // The first argument of dataChanged is the top-left index; every one must be row 1, which
        // is t2.
        for (const QList<QVariant> &change : changed)
            QCOMPARE(change[0].toModelIndex().row(), 1);

        // Completing t1 must move it from the active list to the recent list. Its subtitle is
        // built from the 10 MiB size, the direct type and the vehicle MH12.
        transfers.completeTransfer("t1", "/nowhere/a.jpg");
        QTRY_COMPARE(t.active().rowCount(), 1);
        QTRY_COMPARE(t.recent().rowCount(), 1);
        // The spy has counted since before the progress burst, so exactly one removal covers the
        // completion, and there is still no reset.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(t.recent().rowCount(), 1);
        QCOMPARE(t.recent().data(t.recent().index(0), RecentTransferModel::SubtitleRole).toString(),
                 QStringLiteral("10.0 MB • Direct • MH12"));
        QCOMPARE(t.tab.recentHeader(), QStringLiteral("हाल ही में सेव की गई फ़ाइलें (1)"));
        QCOMPARE(resets.count(), 0);
    }

    // The view re-reads what signalled: each property the tab shows signals when it moved, and only then.
    void eachShownPropertySignalsWhenItMoves()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        TabUnderTest t(fixture);
        // Settles before the watcher is created so that changes from the tab's startup are not
        // counted against the first step.
        settle();
        // Watches the tab's shown properties; look() returns one fault text per property that
        // moved without signalling or signalled without moving since the last look.
        testing_support::PropertyNotifications notifications(t.tab);
        const std::vector<std::pair<QString, std::function<void()>>> steps = {
            {"a transfer starts", [&] { transfers.startTransfer("a.jpg", "t1", "direct", "S1", 10 * kMiB); }},
            {"its bytes arrive", [&] { transfers.addBytes(kMiB, "t1"); }},
            {"a second starts", [&] { transfers.startTransfer("b.jpg", "t2", "direct", "S1", 10 * kMiB); }},
            {"both finish",
             [&] {
                 transfers.completeTransfer("t1", "/nowhere/a.jpg");
                 transfers.completeTransfer("t2", "/nowhere/b.jpg");
             }},
            // Several events in one step may reach the view in two updates: each step's changes go one way.
            {"eleven more start",
             [&] {
                 // Eleven more completions on top of the two already finished make 13 recent
                 // files, more than the 10 shown at first, so the last step has something to
                 // reveal.
                 for (int i = 0; i < 11; ++i)
                     transfers.startTransfer(QStringLiteral("p%1.jpg").arg(i), QStringLiteral("p%1").arg(i), "direct",
                                             "S1", 1000);
             }},
            {"they finish",
             [&] {
                 for (int i = 0; i < 11; ++i)
                     transfers.completeTransfer(QStringLiteral("p%1").arg(i), QStringLiteral("/nowhere/p%1.jpg").arg(i));
             }},
            {"more are shown", [&] { t.tab.showMoreRecent(); }},
        };
        // Each step runs, settles so its merged updates land, and is then checked. The step's
        // label prefixes any faults in the failure message.
        for (const auto &[what, step] : steps) {
            step();
            settle();
            const QStringList faults = notifications.look();
            QVERIFY2(faults.isEmpty(), qPrintable(what + ": " + faults.join("; ")));
        }
    }

    // ranges, moreButtons and rows hold one entry per moment: before any press and after each
    // press. Pages grow by ten, so 25 files show 10, then 20, then 25. The button counts what is
    // left, 15 and then 5, and is empty once all are shown. Exactly ten files need no range text
    // and no button.
    void recentCardsComeInSteps_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("ranges");      // before and after each press
        QTest::addColumn<QStringList>("moreButtons");  // the same moments
        QTest::addColumn<QList<int>>("rows");

        QTest::newRow("ten") << 10 << QStringList{""} << QStringList{""} << QList<int>{10};
        QTest::newRow("eleven") << 11 << QStringList{"दिखा रहे हैं: 1-10", "दिखा रहे हैं: 1-11"}
                                << QStringList{"और देखें (1 और फ़ाइलें) / Load More", ""} << QList<int>{10, 11};
        QTest::newRow("twenty-five")
            << 25 << QStringList{"दिखा रहे हैं: 1-10", "दिखा रहे हैं: 1-20", "दिखा रहे हैं: 1-25"}
            << QStringList{"और देखें (15 और फ़ाइलें) / Load More", "और देखें (5 और फ़ाइलें) / Load More", ""}
            << QList<int>{10, 20, 25};
    }

    // The first moment is checked without a press and each later moment after one
    // showMoreRecent(), so the number of presses is the length of ranges minus one.
    void recentCardsComeInSteps()
    {
        QFETCH(int, count);
        QFETCH(QStringList, ranges);
        QFETCH(QStringList, moreButtons);
        QFETCH(QList<int>, rows);

        AppFixture fixture;
        TabUnderTest t(fixture);
        completeTransfers(fixture.context().transfers(), count);
        QTRY_COMPARE(t.tab.recentHeader(), QStringLiteral("हाल ही में सेव की गई फ़ाइलें (%1)").arg(count));

        for (qsizetype step = 0; step < ranges.size(); ++step) {
            if (step > 0)
                t.tab.showMoreRecent();
            QCOMPARE(t.tab.recentRange(), ranges[step]);
            QCOMPARE(t.tab.moreButtonText(), moreButtons[step]);
            QCOMPARE(t.recent().rowCount(), rows[step]);
        }
        // Newest first.
        QCOMPARE(t.recent().data(t.recent().index(0), RecentTransferModel::FileNameRole).toString(),
                 QStringLiteral("photo_%1.jpg").arg(count - 1));
        // The count stays: a later transfer does not lower it.
        const int shown = t.tab.visibleRecentCount();
        // One more completion, reusing id t0, adds a recent file and raises the header to count+1.
        // The number shown stays where the presses left it.
        completeTransfers(fixture.context().transfers(), 1);
        QTRY_COMPARE(t.tab.recentHeader(), QStringLiteral("हाल ही में सेव की गई फ़ाइलें (%1)").arg(count + 1));
        QCOMPARE(t.tab.visibleRecentCount(), shown);
    }

    // A failed transfer enters the recent list with SavedRole false. Asking to open it must launch
    // nothing and must not create an MH12 folder under survys in the documents folder.
    void aFailedCardDoesNotOpen()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        TabUnderTest t(fixture);
        transfers.startTransfer("broken.jpg", "t1", "direct", "S1", 10, "MH12");
        transfers.failTransfer("t1", "disk full");
        QTRY_COMPARE(t.recent().rowCount(), 1);

        QCOMPARE(t.recent().data(t.recent().index(0), RecentTransferModel::SavedRole).toBool(), false);
        t.tab.openRecentTransfer(0);
        // Drains queued events so that an opening queued by the call would have run before the
        // checks.
        QVERIFY(testing_support::runQueuedEvents());
        QVERIFY(fixture.launcher.launches.isEmpty());
        QVERIFY(!QFileInfo::exists(QDir(fixture.documentsFolder()).filePath("survys/MH12")));
    }

    // Each row puts an empty file at "lies" (or nowhere), describes a transfer and expects the
    // path handed to the launcher. Rows accept the saved path, the survey id's folder, the
    // vehicle-only folder and the media folder itself. When the file is gone, the vehicle-only
    // folder is created and opened. A file name with .. opens only the vehicle folder. A survey id
    // of ../up with no vehicle opens an Unknown folder inside the media folder.
    void openingAReceivedFile_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("surveyId");  // "-" for none
        QTest::addColumn<QString>("vehicle");   // "-" for none
        QTest::addColumn<QString>("savedAt");   // where the file was saved, below the media folder
        QTest::addColumn<QString>("lies");      // where it lies now; "" for nowhere
        QTest::addColumn<QString>("opened");    // what is opened, below the media folder

        QTest::newRow("saved path") << "a.jpg" << "S1" << "MH12" << "MH12 - Ravi/a.jpg" << "MH12 - Ravi/a.jpg"
                                    << "MH12 - Ravi/a.jpg";
        QTest::newRow("moved to the survey id's folder") << "a.jpg" << "S1" << "MH12" << "MH12 - Ravi/a.jpg"
                                                         << "S1/a.jpg" << "S1/a.jpg";
        QTest::newRow("vehicle-only folder first") << "a.jpg" << "S1" << "MH12" << "MH12 - Ravi/a.jpg"
                                                   << "MH12/a.jpg" << "MH12/a.jpg";
        QTest::newRow("moved to the media folder") << "a.jpg" << "S1" << "MH12" << "x/a.jpg" << "a.jpg" << "a.jpg";
        QTest::newRow("gone: the vehicle-only folder is made") << "a.jpg" << "S1" << "MH12" << "MH12 - Ravi/a.jpg"
                                                               << "" << "MH12";
        QTest::newRow("cloud, in its folder") << "c.mp4" << "Site 7" << "-" << "Site 7/old.mp4" << "Site 7/c.mp4"
                                              << "Site 7/c.mp4";
        QTest::newRow("unsafe file name: only the folder") << "../a.jpg" << "S1" << "MH12" << "" << "a.jpg"
                                                           << "MH12";
        QTest::newRow("unsafe survey id") << "a.jpg" << "../up" << "-" << "" << "" << "Unknown";
    }

    // A vehicle of "-" also makes the transfer a cloud one, so the "cloud, in its folder" row and
    // the unsafe-survey-id row are cloud transfers.
    void openingAReceivedFile()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, surveyId);
        QFETCH(QString, vehicle);
        QFETCH(QString, savedAt);
        QFETCH(QString, lies);
        QFETCH(QString, opened);

        AppFixture fixture;
        const QDir media(await(fixture.context().storage().getMediaDirectory()));
        if (!lies.isEmpty()) {
            // Creates the parent folders, then opens the file for writing, which creates it empty;
            // the QFile closes it at the end of the block.
            QVERIFY(media.mkpath(QFileInfo(media.filePath(lies)).path()));
            QFile file(media.filePath(lies));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        TransferItem transfer;
        transfer.fileName = fileName;
        transfer.transferType = vehicle == "-" ? "cloud" : "direct";
        if (surveyId != "-")
            transfer.surveyId = surveyId;
        if (vehicle != "-")
            transfer.vehicleNumber = vehicle;
        if (!savedAt.isEmpty())
            transfer.savedPath = media.filePath(savedAt);

        TabUnderTest t(fixture);
        await(t.tab.openTransferFile(transfer));

        // Exactly one launch is expected, with xdg-open as the program and the expected path as
        // its only argument. The opened path must exist afterwards, which covers the folders the
        // tab creates.
        QCOMPARE(fixture.launcher.launches.size(), 1);
        QCOMPARE(fixture.launcher.launches[0].program, QStringLiteral("xdg-open"));
        QCOMPARE(fixture.launcher.launches[0].arguments, QStringList{media.filePath(opened)});
        QVERIFY(QFileInfo::exists(media.filePath(opened)));
        // Nothing is made outside the media folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(media.path()).dir().filePath("up")));
    }

    // For a cloud transfer the candidates are the survey folder path twice, then the bare media
    // folder path. A file name containing ':' yields no candidates at all.
    void aCloudTransfersFirstTwoCandidatesAreOnePath()
    {
        TransferItem transfer;
        transfer.fileName = "c.mp4";
        transfer.surveyId = "Site 7";
        transfer.transferType = "cloud";
        const QStringList candidates = app::transferFileCandidates("/m", transfer);
        QCOMPARE(candidates, (QStringList{"/m/Site 7/c.mp4", "/m/Site 7/c.mp4", "/m/c.mp4"}));

        transfer.fileName = "a:b.jpg";
        QCOMPARE(app::transferFileCandidates("/m", transfer), QStringList());
    }

    // The launcher is set to fail. The whole captured output, trimmed, must be the single error
    // line carrying the launcher's message. The capture starts after the tab is built, so only the
    // opening's output counts.
    void aFailedOpeningLeavesOneDebugLine()
    {
        AppFixture fixture;
        fixture.launcher.failWith = QStringLiteral("no opener");
        TransferItem transfer;
        transfer.fileName = "a.jpg";
        transfer.surveyId = "S1";
        TabUnderTest t(fixture);
        testing_support::CapturedOutput output;
        await(t.tab.openTransferFile(transfer));
        QCOMPARE(output.text().trimmed(), QStringLiteral("Error opening transfer file: no opener"));
    }

    // The file is created and closed before the transfer completes with its exact path. Opening
    // row 0 of the recent list launches that path.
    void aClickOpensTheSavedFile()
    {
        AppFixture fixture;
        const QDir media(await(fixture.context().storage().getMediaDirectory()));
        QVERIFY(media.mkpath("S1"));
        QFile file(media.filePath("S1/a.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        TransferManager &transfers = fixture.context().transfers();
        TabUnderTest t(fixture);
        transfers.startTransfer("a.jpg", "t1", "direct", "S1", 10);
        transfers.completeTransfer("t1", media.filePath("S1/a.jpg"));
        QTRY_COMPARE(t.recent().rowCount(), 1);

        t.tab.openRecentTransfer(0);
        QTRY_COMPARE(fixture.launcher.launches.size(), 1);
        QCOMPARE(fixture.launcher.launches[0].arguments, QStringList{media.filePath("S1/a.jpg")});
    }
};

// Runs the tests without a GUI application object. The moc include supplies the Q_OBJECT code for
// this file's class.
QTEST_GUILESS_MAIN(LiveSyncTabTest)
#include "tst_live_sync_tab.moc"
