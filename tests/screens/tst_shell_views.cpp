#include "app/core/app_context.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/screens/splash_screen_state.h"
#include "app/ui/shell.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"
#include "tests/support/view_harness.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::ViewHarness;

class ShellViewsTest : public QObject {
    Q_OBJECT

private slots:
    void theSplashShowsItsTextsWithoutWarnings()
    {
        app::ScreenTimings timings = testing_support::fastScreenTimings();
        timings.splashDelay = std::chrono::hours(1);  // stays on the splash
        AppFixture fixture(timings);
        ViewHarness harness(fixture.context());
        fixture.context().navigator().replaceWith<app::SplashScreenState>(fixture.context());

        QTRY_VERIFY(harness.shows("Morvantis Computer"));
        QVERIFY(harness.shows("Photo & Video Sync Server"));
        harness.screenshot("splash");
        QCOMPARE(harness.warnings(), QStringList());
    }

    // The upload server shares the event loop: loading the frame hands the loop back while its QML is read.
    void theFrameLoadsWhileTheEventLoopGoesOn()
    {
        AppFixture fixture;
        app::Shell::prepareStyle();
        QQuickWindow window;
        app::Shell shell(fixture.context(), &window);
        auto loading = shell.loadWithoutBlocking(app::SplashScreenState::kViewName);
        QVERIFY(!shell.rootItem());  // made on a later turn of the loop
        testing_support::await(std::move(loading));
        QVERIFY(shell.rootItem());
        QCOMPARE(shell.rootItem()->parentItem(), window.contentItem());
    }

    void aSnackBarOutlivesTheScreenThatShowedIt()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        app::AppContext &context = fixture.context();
        context.navigator().replaceWith<app::SplashScreenState>(context);
        // Its time outlasts the screen change on a busy machine: the test dismisses it itself.
        context.snackBars().show("पेयरिंग सफल", app::SnackBarMessenger::Tone::Success, std::chrono::minutes(5));
        QTRY_VERIFY(harness.shows("पेयरिंग सफल"));

        // The splash moves on to pairing; the message stays until its time is up.
        QTRY_COMPARE(context.navigator().currentView(), QStringLiteral("PairingView"));
        QVERIFY(harness.shows("पेयरिंग सफल"));
        context.snackBars().dismiss();
        QTRY_VERIFY(!harness.shows("पेयरिंग सफल"));
        QCOMPARE(harness.warnings(), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(ShellViewsTest)
#include "tst_shell_views.moc"
