#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/private_x_server.h"
#include "tests/support/test_services.h"
#include "tests/tray/tray_fixture.h"

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QtTest>
#include <memory>
#include <qcoro/qcorotask.h>

using testing_support::await;

namespace {
// How long a tray host may take to start and take the icon in.
constexpr int kTrayHostMs = 15'000;

testing_support::PrivateXServer *xServer = nullptr;

// wmsystemtray on the test's own display, until it is dropped.
class TrayHost {
public:
    TrayHost() { _process.start(QStringLiteral("wmsystemtray"), QStringList()); }
    ~TrayHost()
    {
        _process.terminate();
        _process.waitForFinished();
    }

private:
    QProcess _process;
};
}  // namespace

// As at login: the program starts before the desktop's tray, on a display where none runs yet.
class TrayAppearsLaterTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        MORVANTIS_REQUIRE_TEST_SERVICE(xServer->isRunning(), QStringLiteral("Xvfb (%1)").arg(xServer->failure()));
        MORVANTIS_REQUIRE_TEST_SERVICE(!QStandardPaths::findExecutable(QStringLiteral("wmsystemtray")).isEmpty(),
                                       QStringLiteral("the tray host wmsystemtray"));
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    }

    void theIconGoesIntoATrayHostThatStartsLater()
    {
        TrayFixture fixture;
        testing_support::CapturedOutput output;
        await(fixture.service->initialize());
        const QString waiting = QStringLiteral("TrayService: no system tray yet; the icon appears once one starts\n");
        QCOMPARE(output.text(), waiting);
        QVERIFY(fixture.tray.isShown());
        QVERIFY(!fixture.tray.isInTray());
        QCOMPARE(fixture.tray.toolTip(), QStringLiteral("Morvantis Computer - Active"));
        QCOMPARE(fixture.tray.contextMenuItems().size(), 8);

        auto host = std::make_unique<TrayHost>();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.tray.isInTray(), kTrayHostMs);
        fixture.service->onTrayIconRightMouseDown();
        QTRY_VERIFY(fixture.tray.menu()->isVisible());
        fixture.tray.menu()->hide();

        // The tray host ends and another one starts: the icon moves into the new one.
        host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!fixture.tray.isInTray(), kTrayHostMs);
        host = std::make_unique<TrayHost>();
        QTRY_VERIFY_WITH_TIMEOUT(fixture.tray.isInTray(), kTrayHostMs);
        QCOMPARE(output.text(), waiting);

        QVERIFY(fixture.click(QStringLiteral("Exit Morvantis")));
        QTRY_VERIFY(!fixture.tray.isInTray());
        QCOMPARE(fixture.exitCodes, QList<int>{0});
    }
};

int main(int argc, char **argv)
{
    testing_support::PrivateXServer server;
    xServer = &server;
    if (server.isRunning()) {
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    TrayAppearsLaterTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tray_appears_later.moc"
