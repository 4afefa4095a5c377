// The dashboard's frame without rendering: its start, loads, internet badge and teardown, over a local cloud.

#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/internet_reachability.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/services/sync_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/event_waits.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;

namespace {

// Marks a table cell as "not stored" or "no document"; deviceStatus returns it for a missing
// device document. It differs from the empty string, which the rows use for a key that is present
// but empty.
const QString kAbsent = QStringLiteral("<absent>");
const QString kDevicePath = QStringLiteral("users/u1/devices/desktop");

// replaceWith makes the dashboard the navigator's current screen and drops the one before it. tab
// is the requested first tab, which the dashboard clamps. showStorageSetup says whether this
// opening may offer the storage dialog.
app::DashboardScreenState &openDashboard(AppFixture &fixture, int tab = 0, bool showStorageSetup = false)
{
    return fixture.context().navigator().replaceWith<app::DashboardScreenState>(fixture.context(), tab,
                                                                                showStorageSetup);
}

// The tab the dashboard shows, as the tab controller's "index" property holds it.
int tabIndex(const app::DashboardScreenState &dashboard)
{
    return dashboard.tabController()->property("index").toInt();
}

// Reads the feedback tab's phone field through its "text" property, so a loaded value and a typed
// one are read the same way.
QString phoneField(const app::DashboardScreenState &dashboard)
{
    return dashboard.feedbackTab()->phoneField()->property("text").toString();
}

// Lets a row say "not stored" with kAbsent, while an empty string is still written as a present,
// empty key.
void storeUnlessAbsent(AppFixture &fixture, const QString &key, const QString &value)
{
    if (value != kAbsent)
        fixture.preferences.setString(key, value);
}

// An empty email or phone leaves that field unset in the record rather than storing it empty. The
// admin client writes it, so no sign-in is needed.
void saveAccount(AppFixture &fixture, const QString &uid, const QString &email, const QString &phone)
{
    local_cloud::AccountRecord record;
    record.uid = uid;
    if (!email.isEmpty())
        record.email = email;
    if (!phone.isEmpty())
        record.phoneNumber = phone;
    await(fixture.admin.saveAccount(record));
}

// Reads through the admin client, so the result does not depend on which account the program's own
// client is signed in as.
QString deviceStatus(AppFixture &fixture)
{
    const cloud::DocumentSnapshot device = await(fixture.admin.database().getDocument(kDevicePath));
    return device.exists ? device.fields.value("status").toString() : kAbsent;
}

}  // namespace

class DashboardScreenTest : public QObject {
    Q_OBJECT

private slots:
    // The rows show the clamp to 0..3: -1 becomes 0, 2 stays, and 7 becomes 3, the last of the
    // four tabs.
    void initialTabIsClampedToTheFourTabs_data()
    {
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("shown");
        QTest::newRow("below the first") << -1 << 0;
        QTest::newRow("settings") << 2 << 2;
        QTest::newRow("beyond the last") << 7 << 3;
    }

    void initialTabIsClampedToTheFourTabs()
    {
        QFETCH(int, requested);
        QFETCH(int, shown);
        AppFixture fixture;
        auto &dashboard = openDashboard(fixture, requested);
        QCOMPARE(tabIndex(dashboard), shown);
        QCOMPARE(dashboard.tabController()->property("length").toInt(), 4);
    }

    // A key that is present is used as it is, even empty; an absent key falls back to the signed-in account.
    void pairedInfoPrefersPresentKeys_data()
    {
        QTest::addColumn<QString>("storedEmail");
        QTest::addColumn<QString>("storedUid");
        QTest::addColumn<QString>("storedPhone");
        // The account u-acc is always saved with these values; this column only says whether the
        // program is signed in as it.
        QTest::addColumn<bool>("signedIn");  // as u-acc, acc@example.in, +91 90000 00001
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("phone");

        // Only the e-mail key is present, and it is empty; it still wins over the account's
        // address. The phone key is absent, so the phone comes from the account even though the
        // uid comes from the stored key.
        QTest::newRow("an empty stored e-mail hides the account's")
            << "" << "u1" << kAbsent << true << "" << "u1" << "+91 90000 00001";
        QTest::newRow("absent keys take the account's")
            << kAbsent << kAbsent << kAbsent << true << "acc@example.in" << "u-acc" << "+91 90000 00001";
        QTest::newRow("stored keys win") << "me@example.in" << "u1" << "+91 98888 77777" << true << "me@example.in"
                                         << "u1" << "+91 98888 77777";
        QTest::newRow("an empty stored phone stays empty") << kAbsent << kAbsent << "" << true << "acc@example.in"
                                                           << "u-acc" << "";
        QTest::newRow("no keys, no account") << kAbsent << kAbsent << kAbsent << false << "" << "" << "";
    }

    void pairedInfoPrefersPresentKeys()
    {
        QFETCH(QString, storedEmail);
        QFETCH(QString, storedUid);
        QFETCH(QString, storedPhone);
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, uid);
        QFETCH(QString, phone);
        AppFixture fixture;
        storeUnlessAbsent(fixture, "paired_email", storedEmail);
        storeUnlessAbsent(fixture, "paired_uid", storedUid);
        storeUnlessAbsent(fixture, "paired_phone", storedPhone);
        saveAccount(fixture, "u-acc", "acc@example.in", "+91 90000 00001");
        if (signedIn)
            fixture.signIn("u-acc");

        auto &dashboard = openDashboard(fixture);
        // QTRY_COMPARE waits on the uid only; once it matches, the e-mail and phone are compared
        // at once, so they must be loaded by then too.
        QTRY_COMPARE(dashboard.pairedUid(), uid);
        QCOMPARE(dashboard.pairedEmail(), email);
        QCOMPARE(phoneField(dashboard), phone);
    }

    // A sign-in while the dashboard is open reloads the paired information, but never over a typed phone.
    void aSignInReloadsButKeepsATypedPhone()
    {
        AppFixture fixture;
        saveAccount(fixture, "u-acc", "acc@example.in", "+91 90000 00001");
        auto &dashboard = openDashboard(fixture);
        // The dashboard opens before any sign-in, so the e-mail starts empty. The typed phone
        // below is set before the sign-in's reload.
        QCOMPARE(dashboard.pairedEmail(), QString());
        dashboard.feedbackTab()->phoneField()->setProperty("text", "+91 95555 44444");

        fixture.signIn("u-acc");
        QTRY_COMPARE(dashboard.pairedEmail(), QStringLiteral("acc@example.in"));
        QCOMPARE(dashboard.pairedUid(), QStringLiteral("u-acc"));
        QCOMPARE(phoneField(dashboard), QStringLiteral("+91 95555 44444"));
    }

    void storageFolderAndStartWithSessionAreLoaded()
    {
        AppFixture fixture;
        // Autostart is set up and then turned off, so the settings tab must report it as off
        // rather than merely not set up.
        fixture.autostart.setup("Morvantis Computer", "/opt/morvantis/quellaborne_desktop");
        fixture.autostart.disable();
        auto &dashboard = openDashboard(fixture);
        // The default storage folder lies under the documents folder, spelled as the code has it.
        QTRY_COMPARE(dashboard.storageDirectory(), fixture.documentsFolder() + "/survys");
        QCOMPARE(dashboard.settingsTab()->autoStartEnabled(), false);
    }

    void anUpdateIsOfferedOnlyWhenTheCheckAtTheStartFindsOne_data()
    {
        // An empty cell writes no configuration document at all.
        QTest::addColumn<QString>("offeredVersion");  // in config/app_downloads; empty: no document
        QTest::addColumn<bool>("offered");
        // The rows treat 1.0.1 as newer than the running build and 1.0.0 as the same, so only the
        // first row offers the update.
        QTest::newRow("newer version") << "1.0.1" << true;
        QTest::newRow("same version") << "1.0.0" << false;
        QTest::newRow("no configuration") << "" << false;
    }

    void anUpdateIsOfferedOnlyWhenTheCheckAtTheStartFindsOne()
    {
        QFETCH(QString, offeredVersion);
        QFETCH(bool, offered);
        AppFixture fixture;
        if (!offeredVersion.isEmpty()) {
            cloud::Map config;
            config.insert("desktop_version", offeredVersion);
            config.insert("windows_url", "https://downloads.example/Morvantis-Setup.exe");
            await(fixture.admin.database().setDocument("config/app_downloads", config));
        }
        auto &dashboard = openDashboard(fixture);
        QTRY_COMPARE(dashboard.updateBanner()->isOffered(), offered);
        if (offered)
            QCOMPARE(dashboard.updateBanner()->offer()->latestVersion, offeredVersion);
    }

    void theUpdateCheckRunsOncePerOpening()
    {
        AppFixture fixture;
        auto &dashboard = openDashboard(fixture);
        // The database answers in order: after this read, the start's check has read the configuration too.
        await(fixture.cloudApp->database().getDocument("config/app_downloads"));
        cloud::Map config;
        config.insert("desktop_version", "2.0.0");
        await(fixture.admin.database().setDocument("config/app_downloads", config));
        // Three reachability periods give any periodic re-check room to run; the banner must still
        // not offer 2.0.0.
        QVERIFY(testing_support::runTimerPeriods(fixture.context().timings().reachabilityPeriod, 3));
        QVERIFY(!dashboard.updateBanner()->isOffered());

        // A new opening runs its own start check, reads 2.0.0 and offers it.
        auto &reopened = openDashboard(fixture);
        QTRY_VERIFY(reopened.updateBanner()->isOffered());
    }

    // The storage dialog is asked for after the first frame, once, and only when this opening offers it and it
    // has not been done.
    void theStorageDialogFollowsTheFirstFrame_data()
    {
        QTest::addColumn<bool>("showStorageSetup");
        QTest::addColumn<QString>("configured");
        QTest::addColumn<bool>("asked");
        // The dialog is asked for only when the opening allows it and storage_directory_configured
        // is not stored as true; a stored false counts as not done.
        QTest::newRow("after a pairing, not done") << true << kAbsent << true;
        QTest::newRow("after a pairing, done") << true << "true" << false;
        QTest::newRow("after a pairing, stored false") << true << "false" << true;
        QTest::newRow("from the splash") << false << kAbsent << false;
    }

    void theStorageDialogFollowsTheFirstFrame()
    {
        QFETCH(bool, showStorageSetup);
        QFETCH(QString, configured);
        QFETCH(bool, asked);
        AppFixture fixture;
        if (configured != kAbsent)
            fixture.preferences.setBool("storage_directory_configured", configured == "true");
        // Opens on tab 2 (settings) with the row's showStorageSetup flag.
        auto &dashboard = openDashboard(fixture, 2, showStorageSetup);
        QTRY_VERIFY(!dashboard.storageDirectory().isEmpty());  // the start's loads have run
        // Before firstFrameShown, the dialog stays hidden even where the row expects it later.
        QVERIFY(!dashboard.storageSetupDialog()->isVisible());

        // Two calls, as two frames would make them; after both, the dialog's visibility must still
        // match the row.
        dashboard.firstFrameShown();
        dashboard.firstFrameShown();
        // Lets whatever firstFrameShown posted run before the dialog's visibility is checked.
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(dashboard.storageSetupDialog()->isVisible(), asked);
    }

    void reachabilityProbesTheAddressThenTheName_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::addColumn<QString>("hostName");
        QTest::addColumn<bool>("reachable");
        QTest::newRow("address answers") << true << "" << true;
        QTest::newRow("port 53 blocked, the name resolves") << false << "localhost" << true;
        QTest::newRow("neither") << false << "" << false;
    }

    void reachabilityProbesTheAddressThenTheName()
    {
        QFETCH(bool, listening);
        QFETCH(QString, hostName);
        QFETCH(bool, reachable);
        // The loopback listener is the address that the probe connects to first. A closed listener
        // leaves a port that is known to have nothing behind it, so the connect is refused.
        QTcpServer resolver;
        QVERIFY(resolver.listen(QHostAddress::LocalHost));
        const quint16 port = resolver.serverPort();
        if (!listening)
            resolver.close();
        // An empty hostName gives the probe no name to resolve, so the outcome then rests on the
        // address alone.
        const app::ReachabilityTarget target = testing_support::loopbackReachability(port, hostName);
        // Each probe gets 500 ms before it counts as failed.
        QCOMPARE(await(app::isInternetReachable(target, std::chrono::milliseconds(500))), reachable);
    }

    // The badge says "Online" from the start until a test fails, then "Offline" until a test succeeds.
    void theBadgeFollowsTheTestsFromOnline()
    {
        QTcpServer resolver;
        QVERIFY(resolver.listen(QHostAddress::LocalHost));
        const quint16 port = resolver.serverPort();
        // Each connection to the listener is one reachability test, so the spy counts the tests.
        QSignalSpy tests(&resolver, &QTcpServer::newConnection);
        AppFixture fixture(testing_support::fastScreenTimings(), testing_support::loopbackReachability(port, ""));
        // The period in milliseconds, as an int for the timeout macros below.
        const int period = int(fixture.context().timings().reachabilityPeriod.count());
        auto &dashboard = openDashboard(fixture);
        QVERIFY(dashboard.isOnline());
        QTRY_VERIFY(tests.size() >= 3);  // three tests have reached the resolver
        QVERIFY(dashboard.isOnline());

        resolver.close();
        // Allowing five periods leaves room for a test that was already running when the listener
        // closed.
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard.isOnline(), 5 * period);
        // Listens again on the same port, since the target was built with it.
        QVERIFY(resolver.listen(QHostAddress::LocalHost, port));
        QTRY_VERIFY_WITH_TIMEOUT(dashboard.isOnline(), 5 * period);
    }

    void teardownMarksTheDeviceOfflineAndStopsTheWork_data()
    {
        QTest::addColumn<QString>("storedUid");
        // One row has the uid stored. The other has only the signed-in account, so presence must
        // find the uid from the account.
        QTest::newRow("stored uid") << "u1";
        QTest::newRow("only the signed-in account") << kAbsent;
    }

    void teardownMarksTheDeviceOfflineAndStopsTheWork()
    {
        QFETCH(QString, storedUid);
        AppFixture fixture;
        storeUnlessAbsent(fixture, "paired_uid", storedUid);
        fixture.signIn("u1");
        openDashboard(fixture);
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        // The dashboard starts the sync catch-up; the teardown must stop it.
        QTRY_VERIFY(fixture.context().sync().isCatchUpRunning());

        // Replacing the dashboard with the pairing screen is what tears it down.
        fixture.context().navigator().replaceWith<app::PairingScreenState>(fixture.context());
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("offline"));
        QVERIFY(!fixture.context().sync().isCatchUpRunning());
        // No heartbeat after the teardown brings "online" back.
        QVERIFY(testing_support::runTimerPeriods(fixture.context().timings().heartbeat, 3));
        QCOMPARE(deviceStatus(fixture), QStringLiteral("offline"));
    }
};

QTEST_GUILESS_MAIN(DashboardScreenTest)
#include "tst_dashboard_screen.moc"
