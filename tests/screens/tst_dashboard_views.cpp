// The dashboard's frame as the program shows it: app bar, badge, tabs; in a real window under Xvfb.

#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "tests/support/app_fixture.h"
#include "tests/support/display_test.h"
#include "tests/support/event_waits.h"
#include "tests/support/view_harness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::ViewHarness;

namespace {

// The four tab labels in on-screen order. Tab 1 is the one the click in theTabsShareOneSelection
// aims at.
const QStringList kTabLabels = {"सर्वे (Surveys)", "लाइव सिंक", "सेटिंग्स", "सुझाव व सहायता"};

// Replaces the navigator's current screen with a dashboard that opens on tab index `tab`;
// `showStorageSetup` asks it to bring up its storage dialog. The returned reference belongs to the
// navigator and is only used until the next replaceWith.
app::DashboardScreenState &openDashboard(AppFixture &fixture, int tab = 0, bool showStorageSetup = false)
{
    return fixture.context().navigator().replaceWith<app::DashboardScreenState>(fixture.context(), tab,
                                                                                showStorageSetup);
}

// The first item below root, in the order of the item tree, that matches.
template <class Matches>
QQuickItem *findItem(QQuickItem *root, Matches matches)
{
    // Depth-first and pre-order: a child is tested before its own descendants, and those before
    // the child's later siblings, so the first match in that order wins. A root with no children
    // gives nullptr.
    for (QQuickItem *child : root->childItems()) {
        if (matches(child))
            return child;
        if (QQuickItem *found = findItem(child, matches))
            return found;
    }
    return nullptr;
}

// Searches the whole window from its content item by objectName. The result is nullptr when no
// item carries that name, which the callers check with QVERIFY before using it.
QQuickItem *item(ViewHarness &harness, const char *objectName)
{
    return findItem(harness.window().contentItem(),
                    [objectName](QQuickItem *candidate) { return candidate->objectName() == QLatin1String(objectName); });
}

// Of a QML type, for example "TabBar".
QQuickItem *itemOfType(QQuickItem *root, const char *typeName)
{
    // Matches on a substring of the C++ class name, so a QML TabBar is found through a class name
    // that merely contains "TabBar". Any other class whose name contains the text would match too,
    // and the first in tree order is returned.
    return findItem(root, [typeName](QQuickItem *candidate) {
        return QString::fromLatin1(candidate->metaObject()->className()).contains(QLatin1String(typeName));
    });
}

}  // namespace

// Each slot builds its own fixture, harness and dashboard, so no state carries over from one test
// to the next.
class DashboardViewsTest : public QObject {
    Q_OBJECT

private slots:
    void theAppBarShowsNameEmailBadgeAndTabs()
    {
        AppFixture fixture;
        // Set before the dashboard opens, so the app bar finds the paired e-mail on its first
        // build.
        fixture.preferences.setString("paired_email", "surveyor@example.in");
        ViewHarness harness(fixture.context());
        openDashboard(fixture);

        // QTRY_VERIFY polls until the view has loaded. Once the e-mail shows, the other texts are
        // checked only once each.
        QTRY_VERIFY(harness.shows("surveyor@example.in"));
        QVERIFY(harness.shows("Morvantis"));
        QVERIFY(harness.shows("Online"));
        for (const QString &label : kTabLabels)
            QVERIFY2(harness.shows(label), qPrintable(label));
        QQuickItem *badge = item(harness, "reachabilityBadge");
        QVERIFY(badge);
        QCOMPARE(badge->property("tooltipText").toString(), QStringLiteral("Internet is connected (Online)"));
        harness.screenshot("dashboard_online");
        // No QML warnings may have been collected at any point while the screen was built and
        // shown.
        QCOMPARE(harness.warnings(), QStringList());
    }

    void offlineBadgeAndNoEmailLine()
    {
        // Nothing answers on the port and the host name is not looked up: every test fails.
        AppFixture fixture(testing_support::fastScreenTimings(), testing_support::loopbackReachability(1, ""));
        ViewHarness harness(fixture.context());
        openDashboard(fixture);

        // The offline state appears only after the reachability test has failed, so this waits for
        // it.
        QTRY_VERIFY(harness.shows("Offline"));
        QVERIFY(!harness.shows("Online"));
        QQuickItem *badge = item(harness, "reachabilityBadge");
        QVERIFY(badge);
        QCOMPARE(badge->property("tooltipText").toString(), QStringLiteral("Internet is not reachable (Offline)"));
        QQuickItem *email = item(harness, "pairedEmail");
        QVERIFY(email);
        // With no paired e-mail set, the e-mail item is still in the tree but hidden.
        QVERIFY(!email->isVisible());
        harness.screenshot("dashboard_offline");
        QCOMPARE(harness.warnings(), QStringList());
    }

    // The tab bar and the tab bodies follow one controller: the initial tab, then a click on another.
    void theTabsShareOneSelection()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, 2);
        QQuickItem *tabBar = nullptr;
        // The assignment is inside the retried condition so that tabBar is fetched again on each
        // try until the tab bar exists. The double parentheses mark the assignment as intended.
        QTRY_VERIFY((tabBar = itemOfType(harness.window().contentItem(), "TabBar")));
        QQuickItem *bodies = itemOfType(harness.window().contentItem(), "StackLayout");
        QVERIFY(bodies);
        // Tab 2 was given to openDashboard. Both the bar and the stack must start on it.
        QCOMPARE(tabBar->property("currentIndex").toInt(), 2);
        QCOMPARE(bodies->property("currentIndex").toInt(), 2);

        // Without a finished polish the tab bar's width and height may not be final, and the click
        // point computed next would be off.
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));  // laid out
        // With four tabs of equal width W, tab 1 covers W/4 to W/2, and 3/8·W is its middle. For
        // example, W = 800 gives x = 300 at half the bar's height, mapped to scene coordinates for
        // the click.
        const QPointF liveSync = tabBar->mapToScene(QPointF(tabBar->width() * 3 / 8, tabBar->height() / 2));
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {}, liveSync.toPoint());
        // The click is delivered through the event loop, so the controller's index is polled. The
        // stack is then checked once, since it follows the same controller.
        QTRY_COMPARE(dashboard.tabController()->property("index").toInt(), 1);
        QCOMPARE(bodies->property("currentIndex").toInt(), 1);
        harness.screenshot("dashboard_live_sync_tab");
    }

    // The window tells the dashboard of its first frame: after a pairing, the storage dialog is asked for.
    void theFirstFrameReachesTheDashboard()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        // Tab 2 with the storage setup requested, as after a pairing.
        auto &dashboard = openDashboard(fixture, 2, true);
        // The dialog only becomes visible once the window has reported its first frame, so this
        // waits for it.
        QTRY_VERIFY(dashboard.storageSetupDialog()->isVisible());
    }

    void theDashboardGoesWithoutWarnings()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        openDashboard(fixture, 3);
        QTRY_VERIFY(harness.shows("Morvantis"));
        // Replacing the screen unloads the dashboard's view while the window stays open.
        fixture.context().navigator().replaceWith<app::PairingScreenState>(fixture.context());
        QTRY_VERIFY(!harness.shows("Morvantis"));
        // Lets deferred deletions and other queued events run, so warnings raised while the old
        // view is destroyed are caught by the check below.
        QVERIFY(testing_support::runQueuedEvents());  // the old view has gone
        QCOMPARE(harness.warnings(), QStringList());
    }

    // The program's end takes the dashboard down with its storage dialog, shown or not.
    void theProgramsEndTakesTheDashboardDownWithoutWarnings_data()
    {
        QTest::addColumn<bool>("dialogShown");
        QTest::newRow("dialog shown") << true;
        QTest::newRow("dialog not shown") << false;
    }
    void theProgramsEndTakesTheDashboardDownWithoutWarnings()
    {
        QFETCH(bool, dialogShown);
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, 2, dialogShown);
        QTRY_VERIFY(harness.shows("Morvantis"));
        if (dialogShown)
            QTRY_VERIFY(harness.shows("यहीं सेव करें (Confirm & Continue)"));
        QCOMPARE(dashboard.storageSetupDialog()->isVisible(), dialogShown);
        // Closing the window first and then unloading the view is the order in which the program
        // ends. Any warning from that teardown fails the row.
        harness.closeWindowThenUnload();
        QCOMPARE(harness.warnings(), QStringList());
    }
};

// The display-test main sets up the real window environment the harness needs.
MORVANTIS_DISPLAY_TEST_MAIN(DashboardViewsTest)
#include "tst_dashboard_views.moc"
