/*
 * Starts the host from a HostInstallation and inspects its top-level window through X11Probe. The
 * checks cover the window's WM_CLASS and title, its geometry under different QT_SCALE_FACTOR
 * values, and its _GTK_THEME_VARIANT property. That property follows the GTK settings.ini in the
 * installation's config folder, both when the file exists at start and when it changes while the
 * host runs. Each test first finds the window by the host's process id and window class. Except
 * for the first test's property checks, each then waits until the window is viewable before
 * comparing.
 */
#include "host_installation.h"
#include "tests/support/test_services.h"
#include "x11_probe.h"

#include <QDir>
#include <QSaveFile>
#include <QtTest>

namespace {
// Upper bound for each wait on the window to appear, become viewable or change its theme property.
constexpr int kWaitMs = 20000;
const QByteArray kWindowClass("DESKTOP_RUNNER_WIN32_WINDOW");

// Creates gtk-3.0 first, because the folder may not exist yet. Returns false as soon as the
// mkpath, open, full write or commit fails.
bool writeThemeSettings(const HostInstallation &installation, const QByteArray &content)
{
    const QString folder = installation.configFolder() + QStringLiteral("/gtk-3.0");
    if (!QDir().mkpath(folder))
        return false;
    // QSaveFile writes to a temporary file and renames it on commit, so the host never reads a
    // half-written settings file.
    QSaveFile file(folder + QStringLiteral("/settings.ini"));
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
}
}  // namespace

// The host's window as the desktop sees it.
class DesktopWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        MORVANTIS_REQUIRE_TEST_SERVICE(hasDisplay(), QStringLiteral("an X display"));
        QVERIFY(X11Probe().isConnected());
    }

    void classTitleAndShowing()
    {
        HostInstallation installation;
        QVERIFY(installation.isValid());
        X11Probe x11;
        QProcess *host = installation.start();
        std::optional<quint32> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(host->processId(), kWindowClass)).has_value(), kWaitMs);
        // WM_CLASS holds two NUL-terminated names: 19+1 plus 27+1 bytes is 48. The explicit length
        // keeps the embedded NULs that the plain C-string constructor would stop at.
        QCOMPARE(x11.property(*window, "WM_CLASS"), QByteArray("quellaborne_desktop\0DESKTOP_RUNNER_WIN32_WINDOW\0", 48));
        QCOMPARE(x11.property(*window, "_NET_WM_NAME"), QByteArray("Morvantis Computer"));
        QTRY_VERIFY_WITH_TIMEOUT(x11.isViewable(*window), kWaitMs);
    }

    void scaledToTheScreen_data()
    {
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("expected");
        // Expected rectangles are the base origin (10, 10) and size 1280x720 multiplied by the
        // factor. For 1.25 that gives 1600x900 and an origin of 12.5, expected as 13.
        QTest::newRow("100 %") << QStringLiteral("1") << QRect(10, 10, 1280, 720);
        QTest::newRow("125 %") << QStringLiteral("1.25") << QRect(13, 13, 1600, 900);
        QTest::newRow("150 %") << QStringLiteral("1.5") << QRect(15, 15, 1920, 1080);
    }

    void scaledToTheScreen()
    {
        QFETCH(QString, scale);
        QFETCH(QRect, expected);
        HostInstallation installation;
        QVERIFY(installation.isValid());
        QProcessEnvironment scaled;
        scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
        X11Probe x11;
        QProcess *host = installation.start({}, scaled);
        std::optional<quint32> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(host->processId(), kWindowClass)).has_value(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(x11.isViewable(*window), kWaitMs);
        // Compared only after the window is viewable.
        QCOMPARE(x11.geometry(*window), expected);
    }

    void titleBarFollowsTheDesktopPreference_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QByteArray>("variant");
        QTest::newRow("prefers dark") << QByteArray("[Settings]\ngtk-application-prefer-dark-theme=1\n") << QByteArray("dark");
        QTest::newRow("prefers dark, spelled true")
            << QByteArray("[Settings]\ngtk-theme-name=Adwaita\ngtk-application-prefer-dark-theme = true\n")
            << QByteArray("dark");
        QTest::newRow("prefers light") << QByteArray("[Settings]\ngtk-application-prefer-dark-theme=0\n") << QByteArray("light");
        QTest::newRow("no preference") << QByteArray("[Settings]\ngtk-theme-name=Adwaita\n") << QByteArray();
        // Both "no preference" and "no settings file" expect the property to be absent, not set to
        // "light".
        QTest::newRow("no settings file") << QByteArray() << QByteArray();
    }

    void titleBarFollowsTheDesktopPreference()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QByteArray, variant);
        HostInstallation installation;
        QVERIFY(installation.isValid());
        // An empty row means no settings file is written at all.
        if (!settings.isEmpty())
            QVERIFY(writeThemeSettings(installation, settings));
        X11Probe x11;
        QProcess *host = installation.start();
        std::optional<quint32> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(host->processId(), kWindowClass)).has_value(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(x11.isViewable(*window), kWaitMs);
        // std::nullopt from property() means the window has no such property.
        if (variant.isEmpty())
            QCOMPARE(x11.property(*window, "_GTK_THEME_VARIANT"), std::nullopt);
        else
            QCOMPARE(x11.property(*window, "_GTK_THEME_VARIANT"), variant);
    }

    void titleBarFollowsAChangeWhileRunning()
    {
        HostInstallation installation;
        QVERIFY(installation.isValid());
        X11Probe x11;
        QProcess *host = installation.start();
        std::optional<quint32> window;
        QTRY_VERIFY_WITH_TIMEOUT((window = x11.findWindow(host->processId(), kWindowClass)).has_value(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(x11.isViewable(*window), kWaitMs);

        // The settings folder appears only now, as on a desktop where the user picks a theme first.
        QVERIFY(writeThemeSettings(installation, "[Settings]\ngtk-application-prefer-dark-theme=1\n"));
        // Retried because the host picks up the new file while running, not at once. The second
        // write then flips the same property back.
        QTRY_COMPARE_WITH_TIMEOUT(x11.property(*window, "_GTK_THEME_VARIANT"), QByteArray("dark"), kWaitMs);
        QVERIFY(writeThemeSettings(installation, "[Settings]\ngtk-application-prefer-dark-theme=0\n"));
        QTRY_COMPARE_WITH_TIMEOUT(x11.property(*window, "_GTK_THEME_VARIANT"), QByteArray("light"), kWaitMs);
    }
};

QTEST_GUILESS_MAIN(DesktopWindowTest)
#include "tst_desktop_window.moc"
