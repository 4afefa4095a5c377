// A LAN pairing that every part of the application hears, and an unpairing that the phone sends right after a
// pairing, over a local cloud and the real upload server on a loopback port.

#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/sync_service.h"
#include "platform/local_cloud/local_cloud_database.h"
#include "platform/local_cloud/local_store.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/event_waits.h"
#include "tests/support/files.h"
#include "tests/support/raw_http_client.h"

#include <QDir>
#include <QFileInfo>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;

namespace {

constexpr int kCloudWaitMs = 10'000;

QString devicePath(const QString &uid) { return QStringLiteral("users/%1/devices/desktop").arg(uid); }

QString deviceStatus(AppFixture &fixture, const QString &uid)
{
    const cloud::DocumentSnapshot state = await(fixture.admin.database().getDocument(devicePath(uid)));
    return state.exists ? state.fields.value("status").toString() : QStringLiteral("<deleted>");
}

// The phone's unpairing through the device document.
void phoneSetsDisconnected(AppFixture &fixture, const QString &uid)
{
    cloud::Map fields;
    fields.insert("status", QStringLiteral("disconnected"));
    await(fixture.admin.database().setDocument(devicePath(uid), fields, cloud::WriteMode::Merge));
}

// The phone hands the PC a sign-in token for uid over the LAN.
int pairOverLan(AppFixture &fixture, const QString &uid)
{
    const nlohmann::ordered_json body = {{"token", fixture.admin.mintCustomToken(uid).toStdString()}};
    return testing_support::statusOf(testing_support::fetch(fixture.context().server().serverPort(), "POST",
                                                            "/auth/token", QByteArray::fromStdString(body.dump()),
                                                            {{"Content-Type", "application/json"}}));
}

int unpairOverLan(AppFixture &fixture, const QString &uid)
{
    return testing_support::statusOf(testing_support::fetch(fixture.context().server().serverPort(), "POST",
                                                            "/disconnect", {}, {{"x-user-id", uid.toUtf8()}}));
}

app::DashboardScreenState *shownDashboard(AppFixture &fixture)
{
    return qobject_cast<app::DashboardScreenState *>(fixture.context().navigator().currentScreen());
}

}  // namespace

class PairingRoadsTest : public QObject {
    Q_OBJECT

private slots:
    // u1 is paired with its dashboard open when the phone pairs u2 over the LAN: the catch-up, the device
    // listener and the screen all move to u2, as a pairing through the QR code moves them.
    void aLanPairingOfAnotherAccountMovesEverythingToIt()
    {
        AppFixture fixture;
        app::AppContext &context = fixture.context();
        await(fixture.admin.saveAccount({"u2", QStringLiteral("u2@example.in"), std::nullopt, std::nullopt}));
        fixture.preferences.setString("paired_uid", "u1");
        fixture.preferences.setString("paired_email", "u1@example.in");
        fixture.preferences.setBool("storage_directory_configured", true);
        fixture.signIn("u1");
        await(context.server().start());
        context.server().setPairedUid("u1");
        context.navigator().replaceWith<app::DashboardScreenState>(context, 0, false);
        QTRY_COMPARE(deviceStatus(fixture, "u1"), QStringLiteral("online"));

        // A file that u2's phone left in cloud storage.
        const QString source = fixture.dir.filePath("phone/a.jpg");
        testing_support::writeFile(source, QByteArray(1000, 'a'));
        fixture.admin.objects().put("u2/S/a.jpg", source);
        const cloud::Map file{{"status", QStringLiteral("uploaded")},
                              {"s3Key", QStringLiteral("u2/S/a.jpg")},
                              {"fileName", QStringLiteral("a.jpg")},
                              {"folderName", QStringLiteral("S")}};
        await(fixture.admin.database().setDocument("user_uploads/u2/files/F2", file));

        QCOMPARE(pairOverLan(fixture, "u2"), 200);
        QTRY_VERIFY(shownDashboard(fixture) && shownDashboard(fixture)->pairedUid() == QLatin1String("u2"));
        QCOMPARE(shownDashboard(fixture)->pairedEmail(), QStringLiteral("u2@example.in"));
        QCOMPARE(context.sync().pairedUid(), std::optional<QString>("u2"));
        // The first pass of the catch-up runs as the dashboard opens; the second follows one period later.
        const QString saved = QDir(fixture.documentsFolder()).filePath("survys/S/a.jpg");
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(saved), 2 * int(DesktopSyncService::kCatchUpPeriod.count()));
        QCOMPARE(deviceStatus(fixture, "u2"), QStringLiteral("paired"));

        // u2's phone unpairs the PC through the cloud.
        phoneSetsDisconnected(fixture, "u2");
        QTRY_COMPARE_WITH_TIMEOUT(context.navigator().currentView(), QStringLiteral("PairingView"), kCloudWaitMs);
        QVERIFY(!context.server().isListening());
        QVERIFY(!fixture.preferences.contains("paired_uid"));
    }

    // The phone unpairs at once after the PC answered its LAN pairing: while the splash screen still shows (no
    // screen here), or while the pairing screen completes. Either road ends the pairing; an unpairing left in
    // the device document from before the pairing does not.
    void anUnpairingRightAfterAPairingEndsIt_data()
    {
        QTest::addColumn<bool>("pairingScreenShown");
        QTest::addColumn<QString>("road");  // "lan", "cloud", or "cloud before": the phone's write precedes the pairing
        QTest::addColumn<bool>("ends");
        for (const bool pairingScreen : {false, true}) {
            const char *screen = pairingScreen ? "pairing screen" : "splash";
            QTest::addRow("%s, lan", screen) << pairingScreen << "lan" << true;
            QTest::addRow("%s, cloud", screen) << pairingScreen << "cloud" << true;
            QTest::addRow("%s, cloud before", screen) << pairingScreen << "cloud before" << false;
        }
    }

    void anUnpairingRightAfterAPairingEndsIt()
    {
        QFETCH(bool, pairingScreenShown);
        QFETCH(QString, road);
        QFETCH(bool, ends);
        AppFixture fixture;
        app::AppContext &context = fixture.context();
        await(context.server().start());
        if (pairingScreenShown)
            context.navigator().replaceWith<app::PairingScreenState>(context);

        if (road == "cloud before")
            phoneSetsDisconnected(fixture, "u1");
        QCOMPARE(pairOverLan(fixture, "u1"), 200);
        if (road == "lan")
            QCOMPARE(unpairOverLan(fixture, "u1"), 200);
        else if (road == "cloud")
            phoneSetsDisconnected(fixture, "u1");
        // The splash screen opens the dashboard of the account it finds stored.
        if (!pairingScreenShown)
            context.navigator().replaceWith<app::DashboardScreenState>(context, 0, false);

        if (ends) {
            QTRY_VERIFY_WITH_TIMEOUT(!context.server().isListening(), kCloudWaitMs);
            QTRY_COMPARE(context.navigator().currentView(), QStringLiteral("PairingView"));
            QVERIFY(!fixture.preferences.contains("paired_uid"));
            QVERIFY(!fixture.cloudApp->auth().currentAccount());
        } else {
            QTRY_COMPARE(context.navigator().currentView(), QStringLiteral("DashboardView"));
            QTRY_COMPARE(deviceStatus(fixture, "u1"), QStringLiteral("paired"));
            // A few looks of the database for other connections' writes: a late disconnect would have come.
            QVERIFY(testing_support::runTimerPeriods(local_cloud::LocalCloudDatabase::kChangePollInterval, 3));
            QCOMPARE(context.navigator().currentView(), QStringLiteral("DashboardView"));
            QVERIFY(context.server().isListening());
        }
    }
};

QTEST_GUILESS_MAIN(PairingRoadsTest)
#include "tst_pairing_roads.moc"
