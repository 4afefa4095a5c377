/*
 * Checks where the splash screen sends the navigator once its delay is over: to DashboardView or
 * PairingView, depending on the stored paired_uid and the signed-in account. It also covers a
 * missing cloud app, which logs one error line and ends on pairing. Finally, it checks that a
 * splash replaced before its delay ends changes nothing. The tests run without a GUI, and each
 * builds its own AppFixture with that fixture's timings.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/splash_screen_state.h"
#include "tests/support/app_fixture.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"

#include <QtTest>

using testing_support::AppFixture;

class SplashScreenTest : public QObject {
    Q_OBJECT

private slots:
    void routesByThePairingAndTheAccount_data()
    {
        // "-" leaves the key unset, while "" stores an empty value. The rows show that an empty
        // uid counts as no pairing, and that either a non-empty uid or an account is enough for
        // the dashboard.
        QTest::addColumn<QString>("pairedUid");  // "-" for an absent key
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("view");

        QTest::newRow("stored uid, no account") << "u1" << false << "DashboardView";
        QTest::newRow("account, no stored uid") << "-" << true << "DashboardView";
        QTest::newRow("account and an empty uid") << "" << true << "DashboardView";
        QTest::newRow("empty uid, no account") << "" << false << "PairingView";
        QTest::newRow("nothing") << "-" << false << "PairingView";
    }

    void routesByThePairingAndTheAccount()
    {
        QFETCH(QString, pairedUid);
        QFETCH(bool, signedIn);
        QFETCH(QString, view);

        AppFixture fixture;
        if (pairedUid != "-")
            fixture.preferences.setString("paired_uid", pairedUid);
        if (signedIn)
            fixture.signIn("u1");
        app::Navigator &navigator = fixture.context().navigator();
        navigator.replaceWith<app::SplashScreenState>(fixture.context());
        QCOMPARE(navigator.currentView(), QStringLiteral("SplashView"));

        QTRY_COMPARE(navigator.currentView(), view);
        // When the dashboard is reached, it opens on tab 0 without the storage setup.
        if (auto *dashboard = qobject_cast<app::DashboardScreenState *>(navigator.currentScreen())) {
            QCOMPARE(dashboard->initialTabIndex(), 0);
            QVERIFY(!dashboard->showStorageSetup());
        }
    }

    void aMissingCloudAppEndsOnPairingAfterOneLine()
    {
        AppFixture fixture;
        fixture.preferences.setString("paired_uid", "u1");
        fixture.cloudApp.reset();  // as when the cloud's initialisation failed at start-up
        testing_support::CapturedOutput output;
        app::Navigator &navigator = fixture.context().navigator();
        navigator.replaceWith<app::SplashScreenState>(fixture.context());

        QTRY_COMPARE(navigator.currentView(), QStringLiteral("PairingView"));
        // The error goes to the output, and routing still falls through to pairing.
        QVERIFY(output.text().startsWith("SplashScreen _checkAuthState error: "));
    }

    void aSplashReplacedDuringItsWaitOpensNothing()
    {
        AppFixture fixture;
        app::Navigator &navigator = fixture.context().navigator();
        navigator.replaceWith<app::SplashScreenState>(fixture.context());
        auto &dashboard = navigator.replaceWith<app::DashboardScreenState>(fixture.context(), 1, false);

        // Runs three full splash delays, so a leftover timer from the replaced splash would have
        // fired by now.
        QVERIFY(testing_support::runTimerPeriods(fixture.context().timings().splashDelay, 3));
        QCOMPARE(navigator.currentScreen(), &dashboard);
    }
};

QTEST_GUILESS_MAIN(SplashScreenTest)
#include "tst_splash_screen.moc"
