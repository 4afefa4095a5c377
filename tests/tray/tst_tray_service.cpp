/*
 * Tests the tray service against a real tray host: each test makes its own TrayFixture, runs
 * initialize, then drives the menu through its actions or the icon's press handlers and checks the
 * tray, the window, the autostart entry, the recorded launches and the exit codes. initTestCase
 * requires a display and a tray host before any test runs.
 */
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/display_test.h"
#include "tests/tray/tray_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <qcoro/qcorotask.h>

using platform::TrayMenuItem;
using testing_support::await;

namespace {
// The checkbox's label, used to find and click the autostart entry in every test that toggles it.
const QString kAutostartLabel = QStringLiteral("Start with Windows");
// A dot of a few pixels across at the smallest menu font.
constexpr int kMinimumGreenPixels = 20;
}

class TrayServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        // Without a tray host every case would fail, so the suite stops here; under CI this is a
        // failure rather than a skip.
        MORVANTIS_REQUIRE_TEST_SERVICE(QSystemTrayIcon::isSystemTrayAvailable(),
                                       QStringLiteral("a tray host on the display (wmsystemtray)"));
    }

    void initializeShowsTheIconTooltipAndMenu()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());

        QVERIFY(fixture.tray.isShown());
        QCOMPARE(fixture.tray.toolTip(), QStringLiteral("Morvantis Computer - Active"));

        using Kind = TrayMenuItem::Kind;
        struct Expected {
            Kind kind;
            QString key;
            QString label;
            bool enabled;
        };
        // Eight entries in order: status line, open, folder, checkbox and exit, with separators
        // between the groups; only the status line is disabled.
        const QList<Expected> expected{
            {Kind::Normal, "status", QStringLiteral("Morvantis Computer: Active \U0001F7E2"), false},
            {Kind::Separator, {}, {}, false},
            {Kind::Normal, "open", "Open Morvantis", true},
            {Kind::Normal, "folder", "Open Storage Folder", true},
            {Kind::Separator, {}, {}, false},
            {Kind::Checkbox, "autostart", "Start with Windows", true},
            {Kind::Separator, {}, {}, false},
            {Kind::Normal, "exit", "Exit Morvantis", true},
        };
        const QList<TrayMenuItem> items = fixture.tray.contextMenuItems();
        const QList<QAction *> actions = fixture.tray.menu()->actions();
        // Both the service's item list and the menu's actions must match in length, so a mapping
        // that drops or adds an entry fails before the loop.
        QCOMPARE(items.size(), expected.size());
        QCOMPARE(actions.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(items[i].kind, expected[i].kind);
            QCOMPARE(items[i].key, expected[i].key);
            QCOMPARE(actions[i]->isSeparator(), expected[i].kind == Kind::Separator);
            // Separators carry no label, enabled state or checkbox, so only their kind and key are
            // checked.
            if (expected[i].kind == Kind::Separator)
                continue;
            QCOMPARE(actions[i]->text(), expected[i].label);
            QCOMPARE(actions[i]->isEnabled(), expected[i].enabled);
            QCOMPARE(actions[i]->isCheckable(), expected[i].kind == Kind::Checkbox);
        }
        // A fresh configuration folder holds no autostart entry, so the box starts unchecked.
        QVERIFY(!fixture.action(kAutostartLabel)->isChecked());
    }

    // A colour emoji font draws the status line's dot green; without one it is a grey glyph or a box.
    void theStatusDotIsGreen()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        QMenu *menu = fixture.tray.menu();
        menu->adjustSize();
        QAction *status = menu->actions().constFirst();
        // Grabs only the status entry's rectangle, after adjustSize has laid the menu out so that
        // actionGeometry is valid.
        const QImage line = menu->grab(menu->actionGeometry(status)).toImage();
        int green = 0;
        for (int y = 0; y < line.height(); ++y) {
            for (int x = 0; x < line.width(); ++x) {
                const QColor pixel = line.pixelColor(x, y);
                // A pixel counts as green when its green channel exceeds 100 and beats both red
                // and blue by more than 40; a grey pixel such as 128,128,128 fails this.
                if (pixel.green() > 100 && pixel.green() > pixel.red() + 40 && pixel.green() > pixel.blue() + 40)
                    ++green;
            }
        }
        QVERIFY2(green >= kMinimumGreenPixels, qPrintable(QStringLiteral("%1 green pixels").arg(green)));
    }

    void aSecondInitializeDoesNothing()
    {
        TrayFixture fixture;
        // The second call comes while the first is still under way, and once more after it.
        auto first = fixture.service->initialize();
        auto second = fixture.service->initialize();
        await(std::move(first));
        await(std::move(second));
        const QMenu *menu = fixture.tray.menu();
        await(fixture.service->initialize());
        // The same menu object after a third call shows that the menu was not rebuilt.
        QCOMPARE(fixture.tray.menu(), menu);

        // One listener only: a single click toggles once.
        QVERIFY(fixture.click(kAutostartLabel));
        // Exactly one toggle turns autostart from off to on; two listeners would toggle it back
        // off.
        QVERIFY(fixture.autostart.isEnabled());
        QVERIFY(fixture.action(kAutostartLabel)->isChecked());
    }

    void theCheckboxFollowsTheRegistration_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::newRow("registered") << true;
        QTest::newRow("not registered") << false;
    }

    void theCheckboxFollowsTheRegistration()
    {
        QFETCH(bool, registered);
        TrayFixture fixture;
        if (registered)
            fixture.autostart.enable();
        await(fixture.service->initialize());
        QCOMPARE(fixture.action(kAutostartLabel)->isChecked(), registered);

        // Two clicks move the entry away from its starting state and back, checking disk and box
        // after each.
        QVERIFY(fixture.click(kAutostartLabel));
        QCOMPARE(fixture.autostart.isEnabled(), !registered);
        QCOMPARE(fixture.action(kAutostartLabel)->isChecked(), !registered);

        QVERIFY(fixture.click(kAutostartLabel));
        QCOMPARE(fixture.autostart.isEnabled(), registered);
        QCOMPARE(fixture.action(kAutostartLabel)->isChecked(), registered);
    }

    void aFailedToggleKeepsTheState()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        // The autostart folder's place is taken by a file, so the entry cannot be written.
        QFile blocker(fixture.configHome.path() + QStringLiteral("/autostart"));
        // The fixture points XDG_CONFIG_HOME at configHome, so this path is where the autostart
        // folder would go.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QMenu *menu = fixture.tray.menu();

        testing_support::CapturedOutput output;
        QVERIFY(fixture.click(kAutostartLabel));
        QVERIFY2(output.text().startsWith(QStringLiteral("Failed to toggle auto start: ")), qPrintable(output.text()));
        // Service state, menu object and box must all stay as they were before the failed click.
        QVERIFY(!fixture.service->autoStart());
        QCOMPARE(fixture.tray.menu(), menu);
        QVERIFY(!fixture.action(kAutostartLabel)->isChecked());
    }

    void aLeftPressShowsAndFocusesTheWindow()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        // Minimizing hides the window here, which is the state a tray press must recover from.
        fixture.windowManager.minimize();
        QVERIFY(!fixture.window.isVisible());

        fixture.service->onTrayIconMouseDown();
        QVERIFY(fixture.window.isVisible());
        QVERIFY(!fixture.windowManager.isMinimized());
        // Activation arrives later through the window system, hence the retrying check.
        QTRY_VERIFY(fixture.window.isActive());
        QVERIFY(!fixture.tray.menu()->isVisible());
    }

    void aRightPressOnlyPopsUpTheMenu()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        fixture.service->onTrayIconRightMouseDown();
        QTRY_VERIFY(fixture.tray.menu()->isVisible());
        // The right press must leave the window hidden; nothing in this fixture has shown it.
        QVERIFY(!fixture.window.isVisible());
        fixture.tray.menu()->hide();
    }

    void openShowsTheWindowAndFolderOpensTheStorageFolder()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        QVERIFY(fixture.click(QStringLiteral("Open Morvantis")));
        QVERIFY(fixture.window.isVisible());
        // Opening the window launches no program, so the recording is still empty.
        QVERIFY(fixture.fileManager.launches.isEmpty());

        // The storage folder does not exist yet: it is made, then shown.
        const QString folder = fixture.configHome.filePath(QStringLiteral("Documents/survys"));
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(fixture.click(QStringLiteral("Open Storage Folder")));
        // Retried because the folder may be opened after the click's event processing has
        // returned.
        QTRY_COMPARE(fixture.fileManager.launches.size(), 1);
        const auto launch = fixture.fileManager.launches.first();
        QCOMPARE(launch.program, QStringLiteral("xdg-open"));
        QCOMPARE(launch.arguments, QStringList{folder});
        // Recorded at launch time, so this proves the folder existed before xdg-open was asked to
        // show it.
        QVERIFY(launch.firstArgumentWasFolder);
    }

    void exitRemovesTheIconAndEndsWithCodeZero()
    {
        TrayFixture fixture;
        await(fixture.service->initialize());
        QVERIFY(fixture.tray.isShown());
        QVERIFY(fixture.click(QStringLiteral("Exit Morvantis")));
        // Exit both hides the icon and passes code 0, once, to the fixture's exit callback.
        QVERIFY(!fixture.tray.isShown());
        QCOMPARE(fixture.exitCodes, QList<int>{0});
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(TrayServiceTest)
#include "tst_tray_service.moc"
