// The tray's "Start with Windows" box after the application's start-up, over a real autostart entry in a
// configuration folder of its own; offscreen, where the menu exists without a tray host.

#include "app/ui/startup.h"
#include "tests/support/await.h"
#include "tests/tray/tray_fixture.h"

#include <QApplication>
#include <QtTest>
#include <qcoro/qcorotask.h>

using testing_support::await;

namespace {
// The executable path handed to start-up; the same one the fixture registers for autostart.
const QString kProgram = QStringLiteral("/opt/morvantis/quellaborne_desktop");
}

class TrayAtStartUpTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives the stored autostart preference (absent on a first start), whether an
    // autostart entry exists before start-up, and the expected state of entry and box afterwards;
    // for example a first start turns autostart on, while a stored false leaves it off.
    void theBoxShowsTheRegistrationAsStartUpLeftIt_data()
    {
        QTest::addColumn<std::optional<bool>>("marker");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("checked");
        QTest::newRow("first start") << std::optional<bool>() << false << true;
        QTest::newRow("first start, registered already") << std::optional<bool>() << true << true;
        QTest::newRow("turned off") << std::optional<bool>(false) << false << false;
        // Stored true but no entry on disk: start-up does not remake the entry, and the box stays
        // unchecked.
        QTest::newRow("removed since") << std::optional<bool>(true) << false << false;
        QTest::newRow("registered") << std::optional<bool>(true) << true << true;
    }

    void theBoxShowsTheRegistrationAsStartUpLeftIt()
    {
        QFETCH(std::optional<bool>, marker);
        QFETCH(bool, registered);
        QFETCH(bool, checked);
        TrayFixture fixture;
        // No marker is written for the first-start rows, so start-up finds no stored choice.
        if (marker)
            fixture.preferences.setBool(app::kPrefAutostartEnabled, *marker);
        if (registered)
            fixture.autostart.enable();

        app::StartupParts parts;
        parts.autostart = &fixture.autostart;
        parts.preferences = &fixture.preferences;
        parts.executablePath = kProgram;
        // Only the tray steps do real work; every other start-up step does nothing, so the test
        // sees the tray's result alone.
        parts.initializeTray = [&] { return fixture.service->initialize(); };
        parts.refreshTrayAutoStart = [&] { return fixture.service->refreshAutoStart(); };
        const auto nothing = []() -> QCoro::Task<void> { co_return; };
        parts.initializeCloud = nothing;
        parts.enableOfflinePersistence = nothing;
        parts.startUploadServer = nothing;
        parts.setServerPairedUid = [](const QString &) {};
        parts.startDnsSd = [](QString) -> QCoro::Task<void> { co_return; };
        parts.nowMicroseconds = [] { return qint64(1); };
        parts.runRootScreen = nothing;
        await(app::main(std::move(parts)));

        // The entry on disk is checked first, then the box, so a box out of step with the
        // registration shows.
        QCOMPARE(fixture.autostart.isEnabled(), checked);
        QAction *box = fixture.action(QStringLiteral("Start with Windows"));
        QVERIFY(box);
        QCOMPARE(box->isChecked(), checked);

        // The box goes on following the registration: one click removes or makes it.
        QVERIFY(fixture.click(QStringLiteral("Start with Windows")));
        QCOMPARE(fixture.autostart.isEnabled(), !checked);
        QCOMPARE(fixture.action(QStringLiteral("Start with Windows"))->isChecked(), !checked);
    }
};

QTEST_MAIN(TrayAtStartUpTest)
#include "tst_tray_at_start_up.moc"
