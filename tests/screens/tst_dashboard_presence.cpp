// The dashboard's presence in the paired account and the phone's two roads to end the pairing, over a local
// cloud and the real upload server on a loopback port.

#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/device_presence.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "app/core/services/sync_service.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/preferences.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/write_protected_folder.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;

namespace {

const QString kDevicePath = QStringLiteral("users/u1/devices/desktop");
const QStringList kForgottenKeys = {"paired_device_id", "paired_device_name", "paired_device_os",
                                    "paired_uid",       "paired_at",          "storage_directory_configured"};

app::DashboardScreenState &openDashboard(AppFixture &fixture)
{
    return fixture.context().navigator().replaceWith<app::DashboardScreenState>(fixture.context(), 0, false);
}

cloud::DocumentSnapshot device(AppFixture &fixture) { return await(fixture.admin.database().getDocument(kDevicePath)); }

QString deviceStatus(AppFixture &fixture)
{
    const cloud::DocumentSnapshot state = device(fixture);
    return state.exists ? state.fields.value("status").toString() : QStringLiteral("<deleted>");
}

// The phone's side of the device document.
void phoneSetsStatus(AppFixture &fixture, const QString &status)
{
    cloud::Map fields;
    fields.insert("status", status);
    await(fixture.admin.database().setDocument(kDevicePath, fields, cloud::WriteMode::Merge));
}

void phoneDeletesDevice(AppFixture &fixture) { await(fixture.admin.database().deleteDocument(kDevicePath)); }

// A PC paired with u1 and signed in as u1, with every key a remote disconnect may touch.
void pairAsU1(AppFixture &fixture)
{
    for (const QString &key : kForgottenKeys)
        fixture.preferences.setString(key, "x");
    fixture.preferences.setString("paired_uid", "u1");
    fixture.preferences.setBool("storage_directory_configured", true);
    fixture.preferences.setString("paired_email", "me@example.in");
    fixture.signIn("u1");
}

// For the phone's writes: a heartbeat in between would write "online" over them before the listener looks.
app::ScreenTimings withoutHeartbeat()
{
    app::ScreenTimings timings = testing_support::fastScreenTimings();
    timings.heartbeat = std::chrono::hours(1);
    return timings;
}

// Waits until a listener of the program's own database client has seen the device document say status: the
// dashboard's listener, on the same client and there before it, has seen that state too.
bool dashboardHasSeen(AppFixture &fixture, const QString &status)
{
    QString seen;
    const auto registration = fixture.cloudApp->database().listenDocument(
        kDevicePath,
        [&](const cloud::DocumentSnapshot &state) { seen = state.fields.value("status").toString(); },
        [](const cloud::CloudError &) {});
    return QTest::qWaitFor([&] { return seen == status; });
}

bool acceptsConnections(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

cloud::DocumentSnapshot documentState(bool exists, const QString &status)
{
    cloud::DocumentSnapshot state;
    state.exists = exists;
    if (exists && !status.isEmpty())
        state.fields.insert("status", status);
    return state;
}

}  // namespace

Q_DECLARE_METATYPE(std::vector<cloud::DocumentSnapshot>)

class DashboardPresenceTest : public QObject {
    Q_OBJECT

private slots:
    void presenceWritesOnlineAndKeepsItUp()
    {
        AppFixture fixture;
        pairAsU1(fixture);
        openDashboard(fixture);
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        const cloud::DocumentSnapshot first = device(fixture);
        QCOMPARE(first.fields.value("hostname").toString(), QStringLiteral("office-pc"));
        QVERIFY(first.fields.value("lastSeen").isTimestamp());

        // Something else marks it offline; the next heartbeat merges "online" back and keeps the host name.
        phoneSetsStatus(fixture, "offline");
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        QCOMPARE(device(fixture).fields.value("hostname").toString(), QStringLiteral("office-pc"));
        QCOMPARE(fixture.context().navigator().currentView(), QStringLiteral("DashboardView"));
    }

    // With a paired uid but no account the cloud refuses both the write and the listener; each says so once.
    void presenceFailuresAreLogged()
    {
        AppFixture fixture;
        fixture.preferences.setString("paired_uid", "u1");
        testing_support::CapturedOutput output;
        openDashboard(fixture);
        QTRY_VERIFY(output.text().contains("Error updating desktop device status in Firestore: "));
        QTRY_VERIFY(output.text().contains("Device Firestore listener error: "));
        QVERIFY(output.text().contains("permission-denied"));
        QCOMPARE(fixture.context().navigator().currentView(), QStringLiteral("DashboardView"));
    }

    // The states one presence sees, in order, and the first that ends the pairing (-1: none).
    void theDisconnectRule_data()
    {
        using States = std::vector<cloud::DocumentSnapshot>;
        QTest::addColumn<States>("states");
        QTest::addColumn<int>("endsAt");

        const auto absent = documentState(false, {});
        const auto paired = documentState(true, "paired");
        const auto online = documentState(true, "online");
        const auto offline = documentState(true, "offline");
        const auto disconnected = documentState(true, "disconnected");
        const auto noStatus = documentState(true, {});

        QTest::newRow("disconnected after online") << States{online, disconnected} << 1;
        QTest::newRow("deleted after paired") << States{paired, absent} << 1;
        QTest::newRow("disconnected before seen active") << States{disconnected, absent, online} << -1;
        QTest::newRow("deleted before seen active") << States{absent, offline} << -1;
        QTest::newRow("offline after seen active") << States{online, offline, noStatus} << -1;
        QTest::newRow("seen active stays seen") << States{online, offline, disconnected} << 2;
        QTest::newRow("an old disconnect, then our online") << States{disconnected, online, disconnected} << 2;
    }

    void theDisconnectRule()
    {
        QFETCH(std::vector<cloud::DocumentSnapshot>, states);
        QFETCH(int, endsAt);
        app::device_presence::DisconnectRule rule;
        int ended = -1;
        for (int i = 0; i < int(states.size()) && ended < 0; ++i) {
            if (rule.endsPairing(states[std::size_t(i)]))
                ended = i;
        }
        QCOMPARE(ended, endsAt);
    }

    // The phone's unpairing through the device document, as the listener delivers it.
    void thePhoneEndsThePairingThroughTheDocument_data()
    {
        QTest::addColumn<QString>("phoneWrites");  // a status, or "delete"
        QTest::addColumn<bool>("disconnects");
        QTest::newRow("disconnected") << "disconnected" << true;
        QTest::newRow("deleted") << "delete" << true;
        QTest::newRow("offline") << "offline" << false;
    }

    void thePhoneEndsThePairingThroughTheDocument()
    {
        QFETCH(QString, phoneWrites);
        QFETCH(bool, disconnects);
        AppFixture fixture(withoutHeartbeat());
        pairAsU1(fixture);
        app::Navigator &navigator = fixture.context().navigator();
        openDashboard(fixture);
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        QVERIFY(dashboardHasSeen(fixture, "online"));

        if (phoneWrites == "delete")
            phoneDeletesDevice(fixture);
        else
            phoneSetsStatus(fixture, phoneWrites);

        if (disconnects) {
            QTRY_COMPARE(navigator.currentView(), QStringLiteral("PairingView"));
            QCOMPARE(fixture.context().snackBars().text(), app::DashboardScreenState::kDeviceDisconnectMessage);
            QCOMPARE(fixture.context().snackBars().text(), QStringLiteral("मोबाइल ऐप से कनेक्शन हटा दिया गया है"));
        } else {
            QVERIFY(dashboardHasSeen(fixture, phoneWrites));
            QVERIFY(testing_support::runQueuedEvents());
            QCOMPARE(navigator.currentView(), QStringLiteral("DashboardView"));
        }
    }

    // An unpairing left over from before: our first write turns it into "online" and nothing follows.
    void anOldDisconnectDoesNotEndANewDashboard()
    {
        AppFixture fixture(withoutHeartbeat());
        pairAsU1(fixture);
        phoneSetsStatus(fixture, "disconnected");
        openDashboard(fixture);
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        QVERIFY(dashboardHasSeen(fixture, "online"));
        QCOMPARE(fixture.context().navigator().currentView(), QStringLiteral("DashboardView"));
    }

    void theLanDisconnectForgetsThePairingAndStopsTheServer_data()
    {
        QTest::addColumn<bool>("paired");
        QTest::newRow("paired and signed in") << true;
        // No presence at all; the server knows the account from an earlier pairing.
        QTest::newRow("no uid, no account") << false;
    }

    void theLanDisconnectForgetsThePairingAndStopsTheServer()
    {
        QFETCH(bool, paired);
        AppFixture fixture;
        app::AppContext &context = fixture.context();
        if (paired)
            pairAsU1(fixture);
        else
            fixture.preferences.setString("paired_email", "me@example.in");
        await(context.server().start());
        context.server().setPairedUid("u1");
        const quint16 port = context.server().serverPort();
        openDashboard(fixture);
        if (paired)
            QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        else
            QCOMPARE(deviceStatus(fixture), QStringLiteral("<deleted>"));

        const auto answer = testing_support::fetch(port, "POST", "/disconnect", {}, {{"x-user-id", "u1"}});
        QVERIFY(answer);
        QCOMPARE(answer->status, 200);

        QTRY_COMPARE(context.navigator().currentView(), QStringLiteral("PairingView"));
        const app::SnackBarMessenger &snackBar = context.snackBars();
        QVERIFY(snackBar.isVisible());
        QCOMPARE(snackBar.text(), QStringLiteral("मोबाइल ऐप द्वारा डिस्कनेक्ट किया गया (Disconnected from mobile app)"));
        QCOMPARE(snackBar.tone(), app::SnackBarMessenger::Tone::Disconnect);
        QCOMPARE(snackBar.duration(), std::chrono::milliseconds(4000));

        QVERIFY(!context.server().isListening());
        QVERIFY(!acceptsConnections(port));
        for (const QString &key : kForgottenKeys)
            QVERIFY2(!fixture.preferences.contains(key), qPrintable(key));
        QCOMPARE(fixture.preferences.string("paired_email").value_or("<absent>"), QStringLiteral("me@example.in"));
        QVERIFY(!fixture.cloudApp->auth().currentAccount());
        QVERIFY(!context.mdns().isRunning());
        QVERIFY(!context.sync().isCatchUpRunning());
    }

    // Both roads at once, and a second state of the document: one sequence, one screen change, one message.
    void bothRoadsAtOnceRunTheSequenceOnce()
    {
        AppFixture fixture(withoutHeartbeat());
        app::AppContext &context = fixture.context();
        pairAsU1(fixture);
        await(context.server().start());
        context.server().setPairedUid("u1");
        openDashboard(fixture);
        QTRY_COMPARE(deviceStatus(fixture), QStringLiteral("online"));
        QVERIFY(dashboardHasSeen(fixture, "online"));
        QSignalSpy screenChanges(&context.navigator(), &app::Navigator::currentScreenChanged);
        QSignalSpy snackBarChanges(&context.snackBars(), &app::SnackBarMessenger::changed);

        phoneSetsStatus(fixture, "disconnected");
        const auto answer =
            testing_support::fetch(context.server().serverPort(), "POST", "/disconnect", {}, {{"x-user-id", "u1"}});
        // The document's road may stop the server before the request is answered; the request is then dropped
        // or refused, which the product allows.
        if (answer)
            QCOMPARE(answer->status, 200);
        else
            QVERIFY(!context.server().isListening());
        phoneDeletesDevice(fixture);

        QTRY_COMPARE(context.navigator().currentView(), QStringLiteral("PairingView"));
        // Three looks of the database for other connections' writes: a late second road would have come.
        QVERIFY(testing_support::runTimerPeriods(local_cloud::LocalCloudDatabase::kChangePollInterval, 3));
        QCOMPARE(screenChanges.count(), 1);
        QCOMPARE(snackBarChanges.count(), 1);
    }

    // A second trigger while the sequence runs returns at once, even when the first ends in a failure: the
    // pairing is then half forgotten and the dashboard stays.
    void aSecondTriggerDuringTheSequenceReturnsAtOnce()
    {
        AppFixture fixture;
        app::AppContext &context = fixture.context();
        pairAsU1(fixture);
        await(context.server().start());
        auto &dashboard = openDashboard(fixture);
        testing_support::WriteProtectedFolder preferencesFolder(fixture.dir.path());
        if (!preferencesFolder.isProtected())
            QSKIP(qPrintable(preferencesFolder.failure()));

        auto first = dashboard.handleRemoteDisconnect(app::DashboardScreenState::kLanDisconnectMessage);
        auto second = dashboard.handleRemoteDisconnect(app::DashboardScreenState::kDeviceDisconnectMessage);
        QVERIFY_THROWS_EXCEPTION(platform::PreferencesError, await(std::move(first)));
        await(std::move(second));

        QVERIFY(!context.server().isListening());
        QVERIFY(fixture.cloudApp->auth().currentAccount());
        QVERIFY(!context.snackBars().isVisible());
        QCOMPARE(context.navigator().currentView(), QStringLiteral("DashboardView"));
    }
};

QTEST_GUILESS_MAIN(DashboardPresenceTest)
#include "tst_dashboard_presence.moc"
