/*
 * Checks, offscreen with no tray host, what initializing the tray service leaves behind. The first
 * test expects a log line saying the tray is not there yet, no icon in the tray, a tooltip set,
 * and an eight-item menu that includes the exit action. The second test gives an icon path that
 * cannot be read and expects the error to be logged, nothing shown and no tooltip, while the menu
 * is still built.
 */
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/tray/tray_fixture.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QtTest>
#include <qcoro/qcorotask.h>

using testing_support::await;

// Runs offscreen, where no tray host ever starts.
class TrayWithoutHostTest : public QObject {
    Q_OBJECT

private slots:
    void theIconAndMenuWaitForATrayHost()
    {
        // This is the premise for everything below: the expected log line and the isInTray result
        // only hold where no tray is available.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        TrayFixture fixture;
        // It is created before initialize runs, so the line that initialize logs falls within
        // output.text().
        testing_support::CapturedOutput output;
        await(fixture.service->initialize());

        QCOMPARE(output.text(), QStringLiteral("TrayService: no system tray yet; the icon appears once one starts\n"));
        QVERIFY(!fixture.tray.isInTray());
        QCOMPARE(fixture.tray.toolTip(), QStringLiteral("Morvantis Computer - Active"));
        QCOMPARE(fixture.tray.contextMenuItems().size(), 8);
        QVERIFY(fixture.action(QStringLiteral("Exit Morvantis")));
    }

    void anUnreadableIconIsLoggedAndTheMenuIsStillBuilt()
    {
        TrayFixture fixture(QStringLiteral("/nonexistent/app_icon.ico"));
        testing_support::CapturedOutput output;
        await(fixture.service->initialize());

        // Only the prefix is fixed; the error detail that follows may vary, and the whole capture
        // is printed if the check fails.
        QVERIFY2(output.text().startsWith(QStringLiteral("TrayService set tray icon error: ")), qPrintable(output.text()));
        QVERIFY(!fixture.tray.isShown());
        QVERIFY2(fixture.tray.toolTip().isEmpty(), "no tooltip without an icon");
        QCOMPARE(fixture.tray.contextMenuItems().size(), 8);
    }
};

QTEST_MAIN(TrayWithoutHostTest)
#include "tst_tray_without_host.moc"
