/*
 * Tests the dashboard's update banner against a canned HTTP server that serves the installer and,
 * when a test sets it up, its signature. init gives each test a fresh AppFixture and server and
 * puts a DashboardScreenState on the navigator. Tests offer version 1.0.1 pointing at the server
 * and start the install through BackgroundRun. The server can hold a response after a set number
 * of bytes, so a test can inspect the banner in the middle of a download and then release it.
 * Results are read from the banner, the snack bar, the fixture's process launcher and its recorded
 * exit requests.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "platform/process/process_launcher.h"
#include "tests/support/app_fixture.h"
#include "tests/support/background_run.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/dashboard_probe.h"
#include "tests/support/test_signing_key.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using app::DashboardProbe;
using app::DashboardScreenState;
using app::SnackBarMessenger;
using app::UpdateBanner;
using testing_support::AppFixture;
using testing_support::BackgroundRun;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;

// Lets QTest data columns carry an optional update offer, including no offer at all.
Q_DECLARE_METATYPE(std::optional<DesktopUpdateInfo>)

namespace {

// Path on the canned server; the signature is looked for at the same path with .sig appended.
const QString kInstallerPath = QStringLiteral("/releases/Morvantis-Setup.exe");
const QString kSignaturePath = kInstallerPath + QStringLiteral(".sig");
// Every failed install's snack-bar text starts with this; tests check the rest of the text for the
// reason.
const QString kFailurePrefix = QStringLiteral("Update download failed: ");

// Filler of the given size; only its length matters to the progress checks.
QByteArray bytes(qsizetype size) { return QByteArray(size, 'i'); }

}  // namespace

class UpdateBannerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fixture;
    // Reset after the fixture in cleanup.
    std::unique_ptr<CannedHttpServer> server;
    // Owned by the navigator and set in init from replaceWith.
    DashboardScreenState *dashboard = nullptr;

    UpdateBanner &banner() { return *dashboard->updateBanner(); }
    const SnackBarMessenger &snackBar() { return fixture->context().snackBars(); }
    // Where a downloaded installer lands in the fixture's folder; tests check that a failed or
    // refused install leaves no file here.
    QString downloadedInstaller() const { return fixture->dir.filePath("downloads/Morvantis-Setup.exe"); }

    void offer()
    {
        // The third field marks the offer as newer; with false, the "nothing newer" row shows the
        // banner is not offered.
        DashboardProbe::offerUpdate(*dashboard, {"1.0.1", server->url(kInstallerPath).toString(), true});
    }

private slots:
    void init()
    {
        fixture = std::make_unique<AppFixture>();
        server = std::make_unique<CannedHttpServer>();
        QVERIFY(server->start());
        // Replaces whatever screen the navigator showed, giving a dashboard whose banner every
        // test reads.
        dashboard = &fixture->context().navigator().replaceWith<DashboardScreenState>(fixture->context(), 0, false);
    }
    void cleanup()
    {
        fixture.reset();
        server.reset();
    }

    void theBannerOffersOnlyANewerBuild_data()
    {
        QTest::addColumn<std::optional<DesktopUpdateInfo>>("offer");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer build") << std::optional(DesktopUpdateInfo{"1.0.1", "https://x.test/a", true}) << true;
        QTest::newRow("nothing newer") << std::optional(DesktopUpdateInfo{"1.0.0", "https://x.test/a", false}) << false;
        // With no offer, offerUpdate is never called at all.
        QTest::newRow("no offer") << std::optional<DesktopUpdateInfo>() << false;
    }
    void theBannerOffersOnlyANewerBuild()
    {
        QFETCH(std::optional<DesktopUpdateInfo>, offer);
        QFETCH(bool, offered);
        if (offer)
            DashboardProbe::offerUpdate(*dashboard, *offer);
        QCOMPARE(banner().isOffered(), offered);
        if (offered) {
            QCOMPARE(banner().title(), QStringLiteral("Update v1.0.1 Available"));
            QCOMPARE(banner().buttonLabel(), QStringLiteral("Update"));
            QVERIFY(banner().isButtonEnabled());
            QVERIFY(!banner().isDownloading());
        }
    }

    void theButtonShowsTheWholePercentReached_data()
    {
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("label");
        QTest::newRow("nothing yet") << 0.0 << "0%";
        // The percent is rounded down: 0.999 shows 99% and not 100%, and 1/3 shows 33%.
        QTest::newRow("just below a percent") << 0.999 << "99%";
        QTest::newRow("29 of 100 bytes") << 29.0 / 100.0 << "29%";
        QTest::newRow("1 of 3") << 1.0 / 3.0 << "33%";
        QTest::newRow("all") << 1.0 << "100%";
    }
    void theButtonShowsTheWholePercentReached()
    {
        QFETCH(double, fraction);
        QFETCH(QString, label);
        QCOMPARE(UpdateBanner::percentLabel(fraction), label);
    }

    void progressIsShownWhileTheInstallerArrives()
    {
        // The server sends 999 of the 1000 bytes and waits, so the download stops at 0.999, shown
        // as 99%.
        server->setRoute(kInstallerPath, CannedResponse{.body = bytes(1000), .holdAfterBytes = 999});
        offer();
        // BackgroundRun runs the install while the test goes on polling the banner.
        BackgroundRun install(banner().startUpdateInstall());

        QTRY_COMPARE(banner().buttonLabel(), QStringLiteral("99%"));
        QCOMPARE(banner().progress(), 0.999);
        QVERIFY(banner().isDownloading());
        // The button stays disabled while a download runs, so a second click cannot start another
        // one.
        QVERIFY(!banner().isButtonEnabled());

        server->release();
        // No signature is published beside it: the installer is refused once it is in.
        QTRY_VERIFY(install.isDone());
        // After the release, progress is at the full share, the button reads Update again, and the
        // missing signature is reported.
        QCOMPARE(banner().progress(), 1.0);
        QCOMPARE(banner().buttonLabel(), QStringLiteral("Update"));
        QVERIFY(banner().isButtonEnabled());
        QVERIFY(snackBar().text().startsWith(kFailurePrefix + "Installer rejected: "));
    }

    void withoutATotalTheBarStaysIndeterminate()
    {
        // With no Content-Length the total is unknown; the server pauses after 600 bytes.
        server->setRoute(kInstallerPath, CannedResponse{.body = bytes(1000), .sendLength = false, .holdAfterBytes = 600});
        offer();
        QList<double> shares;
        // Records every progress change; with no known total, none may be emitted.
        connect(&banner(), &UpdateBanner::progressChanged, this, [&] { shares << banner().progress(); });
        BackgroundRun install(banner().startUpdateInstall());

        // One held response means the download is stopped in the middle.
        QTRY_COMPARE(server->heldCount(), 1);
        QVERIFY(banner().isDownloading());
        QCOMPARE(banner().buttonLabel(), QStringLiteral("0%"));

        // The installer comes in two parts, and neither can be told as a share of a whole.
        server->release();
        QTRY_VERIFY(install.isDone());
        QCOMPARE(shares, QList<double>());
        QCOMPARE(banner().progress(), 0.0);
    }

    void aFailureHalfWayIsShownAndASecondClickStartsOver()
    {
        // The first request gets 500 bytes against a declared 1000 and ends short; the second gets
        // all 1000 bytes and is held after 250.
        server->setRoute(kInstallerPath, {CannedResponse{.body = bytes(500), .declaredLength = 1000},
                                          CannedResponse{.body = bytes(1000), .holdAfterBytes = 250}});
        offer();
        BackgroundRun first(banner().startUpdateInstall());
        QTRY_VERIFY(first.isDone());

        QVERIFY(snackBar().isVisible());
        QCOMPARE(snackBar().tone(), SnackBarMessenger::Tone::Failure);
        QVERIFY2(snackBar().text().startsWith(kFailurePrefix) && snackBar().text().size() > kFailurePrefix.size(),
                 qPrintable(snackBar().text()));
        QCOMPARE(banner().buttonLabel(), QStringLiteral("Update"));
        QVERIFY(banner().isButtonEnabled());
        // Progress stays at the share reached before the failure: 500 of 1000 gives 0.5.
        QCOMPARE(banner().progress(), 0.5);
        // The partial download is not left on disk.
        QVERIFY(!QFile::exists(downloadedInstaller()));

        BackgroundRun second(banner().startUpdateInstall());
        // A second click resets the label and progress to zero at once, before any byte arrives.
        QCOMPARE(banner().buttonLabel(), QStringLiteral("0%"));
        QCOMPARE(banner().progress(), 0.0);
        // 250 of 1000 bytes gives 25%.
        QTRY_COMPARE(banner().buttonLabel(), QStringLiteral("25%"));
        server->release();
        QTRY_VERIFY(second.isDone());
        // Two hits show that the second click made a fresh request instead of resuming the first.
        QCOMPARE(server->hits(kInstallerPath), 2);
    }

    void anInstallerWithoutAValidSignatureIsRefused_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("reason");
        QTest::newRow("signed by another key") << "stranger" << "The installer's signature is not valid";
        QTest::newRow("not signed") << "none" << "The installer's signature could not be fetched: ";
    }
    void anInstallerWithoutAValidSignatureIsRefused()
    {
        QFETCH(QString, signature);
        QFETCH(QString, reason);
        const QByteArray installer = "#!/bin/sh\nexit 0\n";
        server->setRoute(kInstallerPath, CannedResponse{.body = installer});
        // The "stranger" row signs with TestSigningKey rather than the fixture's installerSigner;
        // the "none" row publishes no signature route.
        if (signature == "stranger")
            server->setRoute(kSignaturePath, CannedResponse{.body = testing_support::TestSigningKey().sign(installer)});
        offer();

        BackgroundRun install(banner().startUpdateInstall());
        QTRY_VERIFY(install.isDone());

        QVERIFY2(snackBar().text().startsWith(kFailurePrefix + "Installer rejected: " + reason),
                 qPrintable(snackBar().text()));
        QCOMPARE(snackBar().tone(), SnackBarMessenger::Tone::Failure);
        // A refused installer is never launched, and the program is not asked to exit.
        QVERIFY(fixture->launcher.launches.isEmpty());
        QVERIFY(fixture->exitRequests.isEmpty());
        QVERIFY(!QFile::exists(downloadedInstaller()));
        QVERIFY(banner().isButtonEnabled());
    }

    void aSignedInstallerIsStartedAndTheProgramAskedToEnd()
    {
        const QString marker = fixture->dir.filePath("installer-ran");
        const QByteArray installer = "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n";
        server->setRoute(kInstallerPath, CannedResponse{.body = installer});
        server->setRoute(kSignaturePath, CannedResponse{.body = fixture->installerSigner.sign(installer)});
        // Detached launches are passed on to the system launcher, so the shell script really runs
        // and writes the marker.
        fixture->launcher.passDetachedTo = &platform::SystemProcessLauncher::shared();
        offer();

        BackgroundRun install(banner().startUpdateInstall());
        // The program is asked to end with code 0 once the installer is launched.
        QTRY_COMPARE(fixture->exitRequests, QList<int>{0});

        QTRY_VERIFY(QFile::exists(marker));
        QCOMPARE(fixture->launcher.launches.size(), 1);
        // The one launch is the downloaded copy, started detached.
        QCOMPARE(fixture->launcher.launches[0].program, downloadedInstaller());
        QVERIFY(fixture->launcher.launches[0].detached);
        QVERIFY(!snackBar().isVisible());
    }

    void aFailureAfterTheDashboardWentShowsNothing()
    {
        // The response declares 2000 bytes but has only 1000 and pauses at 500, so once released
        // it ends short.
        server->setRoute(kInstallerPath, CannedResponse{.body = bytes(1000), .declaredLength = 2000, .holdAfterBytes = 500});
        offer();
        BackgroundRun install(banner().startUpdateInstall());
        QTRY_COMPARE(server->heldCount(), 1);
        // The dashboard is replaced while the download is paused.
        fixture->context().navigator().replaceWith<app::PairingScreenState>(fixture->context());

        server->release();
        QTRY_VERIFY(install.isDone());
        // After the dashboard is gone, the failure is neither returned by the run nor shown in the
        // snack bar.
        QCOMPARE(install.failure(), QString());
        QVERIFY(!snackBar().isVisible());
    }
};

QTEST_GUILESS_MAIN(UpdateBannerTest)
#include "tst_update_banner.moc"
