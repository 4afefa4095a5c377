/*
 * Drives the dashboard's QML views through a ViewHarness window and checks what they show: the
 * settings tab's cards, the autostart switch, the storage setup dialog and the update banner. Each
 * test calls open for a fresh AppFixture, a harness over its context and a DashboardScreenState on
 * the given tab. DashboardProbe then sets screen state directly, so the tests do not wait on real
 * loads. Steps that click need a display and skip without one, but only after their screenshots
 * are taken. Each test ends by checking that the harness captured no QML warnings.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "tests/support/app_fixture.h"
#include "tests/support/background_run.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/captured_output.h"
#include "tests/support/dashboard_probe.h"
#include "tests/support/display_test.h"
#include "tests/support/view_harness.h"

#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>

using app::DashboardProbe;
using app::DashboardScreenState;
using testing_support::AppFixture;
using testing_support::BackgroundRun;
using testing_support::ViewHarness;

namespace {

// Depth-first search that checks the root itself first, then each child subtree in order. It
// returns the first match, or null when nothing in the tree carries that objectName.
QQuickItem *findItem(QQuickItem *root, const QString &objectName)
{
    if (root->objectName() == objectName)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, objectName))
            return found;
    return nullptr;
}

// Whether the storage dialog has finished opening (its entry animation included).
bool dialogOpened(ViewHarness &harness)
{
    // Looked up again at each poll, because the dialog may not exist yet; a missing dialog counts
    // as not opened.
    const QObject *dialog = harness.shell().rootItem()->findChild<QObject *>("storageSetupDialog");
    return dialog && dialog->property("opened").toBool();
}

// Clicks the item's centre after mapping it to scene coordinates, so the item must already be laid
// out. For example, a 40x20 item placed at scene (100, 50) is clicked at (120, 60).
void click(QQuickWindow &window, QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
}

// The dialog's fixed texts, each of which verifyShows must find visible once the dialog has
// opened.
const QStringList kDialogTexts{
    "फ़ोटो व वीडियो कहाँ सेव करें?",
    "Media Storage Location",
    "मोबाइल से सिंक होने वाले सभी सर्वे की फोटो और वीडियो आपके कंप्यूटर पर इस फ़ोल्डर में अपने-आप गाड़ी नंबर के अनुसार "
    "सुरक्षित सेव होंगी।",
    "सेव लोकेशन (Selected Location):",
    "फ़ोल्डर बदलें (Browse)",
    "यहीं सेव करें (Confirm & Continue)",
};

}  // namespace

class SettingsViewsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fixture;
    std::unique_ptr<ViewHarness> harness;
    // Not owned; the navigator holds the screen, and the pointer stays valid until the fixture is
    // reset or the screen is replaced.
    DashboardScreenState *dashboard = nullptr;

    // Rebuilds the fixture, the window and the screen for each test; tab becomes the dashboard's
    // initial tab index, where these tests use 2 for settings and 0 for surveys.
    void open(int tab, bool showStorageSetup, QSize window = ViewHarness::kWindowSize)
    {
        fixture = std::make_unique<AppFixture>();
        harness = std::make_unique<ViewHarness>(fixture->context(), window);
        dashboard = &fixture->context().navigator().replaceWith<DashboardScreenState>(fixture->context(), tab,
                                                                                       showStorageSetup);
    }

    // On the first missing text, fails with every visible text joined by " | ", so the message
    // shows what was on screen instead.
    void verifyShows(const QStringList &texts)
    {
        for (const QString &text : texts)
            QVERIFY2(harness->shows(text), qPrintable(text + " is not shown; shown: " + harness->visibleTexts().join(" | ")));
    }

private slots:
    // The harness is dropped before the fixture because it was built over the fixture's context.
    void cleanup()
    {
        harness.reset();
        fixture.reset();
    }

    void theSettingsTabShowsItsCards()
    {
        open(2, false);
        const QString folder = fixture->documentsFolder() + "/survys";
        // The card as it is while the dashboard's own load of the folder is under way.
        QTRY_COMPARE(dashboard->storageDirectory(), folder);
        // Cleared only after the dashboard's load has landed, so that load cannot overwrite the
        // empty value later.
        DashboardProbe::setStorageDirectory(*dashboard, QString());
        QTRY_VERIFY(harness->shows("Autostart at Startup"));
        QTRY_VERIFY(harness->shows("Loading directory..."));
        verifyShows({"Autostart at Startup",
                     "कंप्यूटर चालू होते ही Morvantis अपने-आप बैकग्राउंड में शुरू हो जाएगा ताकि हर नया सर्वे तुरंत सिंक होता "
                     "रहे। (डिफ़ॉल्ट: ऑन)",
                     "Media Storage Location", "Loading directory...", "Root Folder", "Change",
                     "Reset to Default (Documents/survys)", "Paired Account", "No account paired",
                     "Disconnect & Sign Out"});
        harness->screenshot("settings_tab_loading");

        // The real values must replace both placeholders, the loading text and the no-account
        // text.
        DashboardProbe::setStorageDirectory(*dashboard, folder);
        DashboardProbe::setPairedEmail(*dashboard, "asha@example.in");
        QTRY_VERIFY(harness->shows(folder));
        verifyShows({"asha@example.in"});
        QVERIFY(!harness->shows("Loading directory..."));
        QVERIFY(!harness->shows("No account paired"));
        harness->screenshot("settings_tab");
        QCOMPARE(harness->warnings(), QStringList());
    }

    void theSwitchMovesOnlyWhenTheChangeWorks()
    {
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        // QTemporaryDir removes this directory when the test ends, so any configuration the switch
        // writes under XDG_CONFIG_HOME stays out of the real one.
        QTemporaryDir configHome;
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
        open(2, false);
        QQuickItem *toggle = nullptr;
        QTRY_VERIFY((toggle = findItem(harness->window().contentItem(), "autostartSwitch")));
        // The switch starts on, because autostart is enabled by default.
        QVERIFY(toggle->property("checked").toBool());

        // Not set up, the registration refuses every change.
        QVERIFY(QQuickTest::qWaitForPolish(&harness->window()));  // laid out, so that the click lands on it
        // Captures output only from here on, so the failure line read below comes from this click.
        testing_support::CapturedOutput output;
        click(harness->window(), toggle);
        QTRY_VERIFY(output.text().contains("Failed to toggle autostart: "));
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(dashboard->settingsTab()->autoStartEnabled());

        // Once set up, the registration accepts changes: one click turns autostart off, and a
        // second click turns it back on, which the fixture's autostart then reports.
        fixture->autostart.setup("Morvantis Computer", "/opt/morvantis/quellaborne_desktop");
        click(harness->window(), toggle);
        QTRY_VERIFY(!toggle->property("checked").toBool());
        QVERIFY(!dashboard->settingsTab()->autoStartEnabled());
        click(harness->window(), toggle);
        QTRY_VERIFY(toggle->property("checked").toBool());
        QVERIFY(fixture->autostart.isEnabled());
        QCOMPARE(harness->warnings(), QStringList());
    }

    void theStorageDialogShowsItsTextsAndClosesOnAClickOutside()
    {
        open(2, true);
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialogOpened(*harness));
        verifyShows(kDialogTexts);
        verifyShows({fixture->documentsFolder() + "/survys"});
        harness->screenshot("storage_setup_dialog");

        // Everything above runs without a display; the click outside the dialog needs one.
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        // The point (8, 8) lies in the window's corner, outside the dialog; even this dismissal
        // ends the run and records the setup as done.
        QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(8, 8));
        QTRY_VERIFY(run.isDone());
        QTRY_VERIFY(!harness->shows("यहीं सेव करें (Confirm & Continue)"));
        QCOMPARE(fixture->preferences.boolean("storage_directory_configured"), true);
        QCOMPARE(harness->warnings(), QStringList());
    }

    void theStorageDialogIs480WideAndConfirmCloses()
    {
        // A window of 900 by 760 leaves room for the body's fixed width of 480, which is reached
        // only once layout settles, hence QTRY_COMPARE.
        open(2, true, QSize(900, 760));
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QQuickItem *body = nullptr;
        QTRY_VERIFY((body = findItem(harness->window().contentItem(), "storageSetupBody")));
        QTRY_COMPARE(body->width(), 480.0);
        QTRY_VERIFY(dialogOpened(*harness));
        harness->screenshot("storage_setup_dialog_wide");

        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        // A folder chosen through Browse shows in the dialog and in the settings card behind it.
        click(harness->window(), findItem(harness->window().contentItem(), "storageSetupBrowse"));
        QTRY_VERIFY(fixture->folderPicker.isOpen());
        const QString chosen = fixture->dir.filePath("Office Share");
        fixture->folderPicker.answer(chosen);
        QTRY_COMPARE(harness->visibleTexts().count(chosen), 2);
        QTRY_VERIFY(harness->shows("Storage directory updated: " + chosen));
        harness->screenshot("storage_setup_dialog_chosen");

        click(harness->window(), findItem(harness->window().contentItem(), "storageSetupConfirm"));
        QTRY_VERIFY(run.isDone());
        QCOMPARE(fixture->preferences.boolean("storage_directory_configured"), true);
        QCOMPARE(harness->warnings(), QStringList());
    }

    void theUpdateBannerShowsTheOfferAndTheDownload()
    {
        open(0, false);
        QTRY_VERIFY(harness->shows("सर्वे (Surveys)"));
        QVERIFY(!harness->shows("Update"));

        testing_support::CannedHttpServer server;
        QVERIFY(server.start());
        // The server sends 420 of the 1000 bytes and then holds, so progress stays at 420 / 1000 =
        // 42% until release.
        server.setRoute("/Morvantis-Setup.exe",
                        testing_support::CannedResponse{.body = QByteArray(1000, 'i'), .holdAfterBytes = 420});
        DashboardProbe::offerUpdate(*dashboard, {"1.0.1", server.url("/Morvantis-Setup.exe").toString(), true});
        QTRY_VERIFY(harness->shows("Update v1.0.1 Available"));
        verifyShows({"Update"});
        harness->screenshot("update_banner");

        BackgroundRun install(dashboard->updateBanner()->startUpdateInstall());
        QTRY_VERIFY(harness->shows("42%"));
        // The button stays disabled while the download is under way.
        QVERIFY(!findItem(harness->window().contentItem(), "updateButton")->isEnabled());
        harness->screenshot("update_banner_downloading");
        // Sends the remaining bytes; the install run then finishes and the banner shows its plain
        // button text again.
        server.release();
        QTRY_VERIFY(install.isDone());
        QTRY_VERIFY(harness->shows("Update"));
        QCOMPARE(harness->warnings(), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(SettingsViewsTest)
#include "tst_settings_views.moc"
