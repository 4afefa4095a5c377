/*
 * Tests the desktop update service in two parts. The check reads the config/app_downloads document
 * from an in-memory cloud database and decides, from the offered version and build against the
 * running ones, whether an update exists. The install fetches an installer and its .sig from a
 * local canned HTTP server, verifies the signature against a test key, launches the installer and
 * calls the exit callback. init rebuilds the database, temporary folder, launcher and server
 * before every slot, and the private service() helpers wire them into a DesktopUpdateService, so
 * each slot only sets a document or a route and reads the outcome; log lines are read through
 * CapturedOutput.
 */
#include "app/core/services/desktop_update_service.h"
#include "platform/cloud/cloud_error.h"
#include "tests/support/await.h"
#include "tests/support/canned_http_server.h"
#include "tests/support/captured_output.h"
#include "tests/support/memory_cloud_database.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/test_signing_key.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

using testing_support::await;
using testing_support::CannedHttpServer;
using testing_support::CannedResponse;
using testing_support::CapturedOutput;
using testing_support::MemoryCloudDatabase;
using testing_support::RecordingLauncher;
using testing_support::TestSigningKey;

// Lets QTest data columns hold cloud::Map values.
Q_DECLARE_METATYPE(cloud::Map)

namespace {

// The fallback address the service is given; every check expects it whenever the document has no
// windows_url.
const QString kDefaultUrl = QStringLiteral("https://downloads.test.example/releases/Morvantis-Setup.exe");
// Path of the installer route on the canned server; the signature is served at the same path plus
// ".sig".
const QString kInstallerPath = QStringLiteral("/releases/Morvantis-Setup.exe");

// Downloads like the real client, then loses the file, as when something else removes it at once.
class VanishingDownloadClient final : public platform::HttpDownloadClient {
public:
    // Runs the real download to the end and then deletes the file, so the service's check for the
    // downloaded file fails.
    QCoro::Task<void> download(QUrl url, QString filePath, Progress onProgress) override
    {
        co_await platform::HttpDownloadClient::download(url, filePath, std::move(onProgress));
        QFile::remove(filePath);
    }
};

// What install() caught: the message, and an HTTP status only when the failure was a
// DownloadError.
struct InstallOutcome {
    std::optional<QString> error;
    std::optional<int> httpStatus;
};

}  // namespace

class DesktopUpdateTest : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this before every slot and every data row, so no state carries over between
    // them.
    void init()
    {
        database = std::make_unique<MemoryCloudDatabase>();
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        downloads = tmp->path() + "/downloads";
        QVERIFY(QDir().mkpath(downloads));
        launcher = std::make_unique<RecordingLauncher>();
        server = std::make_unique<CannedHttpServer>();
        QVERIFY(server->start());
        exitCodes.clear();
    }

    // --- the check ---

    void checkDecidesByBuildThenVersion_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<cloud::Map>("document");
        QTest::addColumn<QString>("latestVersion");
        QTest::addColumn<bool>("hasUpdate");
        QTest::addColumn<QString>("logLine");

        using cloud::Map;
        // With no latest_build_number, the offered build takes the running one (logged as
        // latest=1.0.1+1), and the version decides.
        QTest::newRow("equal builds, newer version") << "1.0.0+1" << Map{{"desktop_version", "1.0.1"}} << "1.0.1" << true
                                                     << "current=1.0.0+1 latest=1.0.1+1 hasUpdate=true";
        // The build is compared first: 2 beats 1, even though 0.9.0 is below 1.0.0.
        QTest::newRow("higher build wins over lower version")
            << "1.0.0+1" << Map{{"desktop_version", "0.9.0"}, {"latest_build_number", 2}} << "0.9.0" << true
            << "current=1.0.0+1 latest=0.9.0+2 hasUpdate=true";
        // A lower build does not veto a higher version: 2.0.0 over 1.0.0 still gives an update.
        QTest::newRow("lower build, higher version")
            << "1.0.0+5" << Map{{"desktop_version", "2.0.0"}, {"latest_build_number", 1}} << "2.0.0" << true
            << "current=1.0.0+5 latest=2.0.0+1 hasUpdate=true";
        // With an empty document both parts fall back to the running ones, 1.0.0 and build 1.
        QTest::newRow("empty document offers nothing newer")
            << "1.0.0+1" << Map{} << "1.0.0" << false << "current=1.0.0+1 latest=1.0.0+1 hasUpdate=false";
        // "1.2" is padded to 1.2.0, so it equals the offered version.
        QTest::newRow("missing third part counts as 0")
            << "1.2+1" << Map{{"desktop_version", "1.2.0"}} << "1.2.0" << false << "hasUpdate=false";
        // 10 beats 9 as a number, although "1.10" sorts below "1.9" as text.
        QTest::newRow("parts compare as numbers")
            << "1.9.9+1" << Map{{"desktop_version", "1.10.0"}} << "1.10.0" << true << "hasUpdate=true";
        // The third part "0-beta" reads as 0, so the offered version equals 1.0.0.
        QTest::newRow("suffix makes a part 0")
            << "1.0.0+1" << Map{{"desktop_version", "1.0.0-beta"}} << "1.0.0-beta" << false << "hasUpdate=false";
        QTest::newRow("fourth part ignored")
            << "1.0.0+1" << Map{{"desktop_version", "1.0.0.9"}} << "1.0.0.9" << false << "hasUpdate=false";
        // 2.9 truncates to 2, equal to the running build.
        QTest::newRow("fractional build counts by its integer part")
            << "1.0.0+2" << Map{{"desktop_version", "1.0.0"}, {"latest_build_number", 2.9}} << "1.0.0" << false
            << "latest=1.0.0+2 hasUpdate=false";
        // 1e300 clamps to the largest 64-bit value, as the log line shows.
        QTest::newRow("build beyond the 64-bit range is newer than any")
            << "1.0.0+9000" << Map{{"desktop_version", "1.0.0"}, {"latest_build_number", 1e300}} << "1.0.0" << true
            << "latest=1.0.0+9223372036854775807 hasUpdate=true";
        // -1e300 clamps to the smallest 64-bit value, below any running build.
        QTest::newRow("build far below the 64-bit range is older than any")
            << "1.0.0+1" << Map{{"desktop_version", "1.0.0"}, {"latest_build_number", -1e300}} << "1.0.0" << false
            << "latest=1.0.0+-9223372036854775808 hasUpdate=false";
        // An empty desktop_version is taken as it is; latest_version is not consulted, and the
        // empty text compares as 0.
        QTest::newRow("empty version text is present and reads as 0")
            << "1.0.0+1" << Map{{"desktop_version", ""}, {"latest_version", "9.0.0"}} << "" << false
            << "latest=+1 hasUpdate=false";
        // latest_version serves only when desktop_version is missing.
        QTest::newRow("latest_version when desktop_version is absent")
            << "1.0.0+1" << Map{{"latest_version", "1.1.0"}} << "1.1.0" << true << "hasUpdate=true";
        // A null desktop_version is treated as missing, so the fallback applies.
        QTest::newRow("null counts as absent")
            << "1.0.0+1" << Map{{"desktop_version", nullptr}, {"latest_version", "1.1.0"}} << "1.1.0" << true
            << "hasUpdate=true";
        // A running version without "+build" counts as build 0 and never gets an update, even
        // though both version and build are higher.
        QTest::newRow("running without build never updates")
            << "1.0.0" << Map{{"desktop_version", "5.0.0"}, {"latest_build_number", 9}} << "5.0.0" << false
            << "current=1.0.0+0 latest=5.0.0+9 hasUpdate=false";
        // A non-numeric running build also reads as 0, logged as "+0".
        QTest::newRow("running build not a number never updates")
            << "1.0.0+x" << Map{{"latest_build_number", 9}} << "1.0.0" << false << "current=1.0.0+0";
        // Known fields with the right types change nothing; release_notes_hi as a number passes
        // here because English notes are present.
        QTest::newRow("fields of no effect with their types")
            << "1.0.0+1"
            << Map{{"desktop_version", "1.0.1"}, {"force_update", true}, {"release_notes_en", "Fixes"},
                   {"release_notes_hi", 7}}
            << "1.0.1" << true << "hasUpdate=true";
    }
    void checkDecidesByBuildThenVersion()
    {
        QFETCH(QString, running);
        QFETCH(cloud::Map, document);
        QFETCH(QString, latestVersion);
        QFETCH(bool, hasUpdate);
        QFETCH(QString, logLine);
        database->put("config/app_downloads", document);

        CapturedOutput output;
        // The capture is in place before the check, so it sees the log line the check writes.
        const auto info = await(service(running)->checkForUpdate());

        QVERIFY(info);
        QCOMPARE(info->latestVersion, latestVersion);
        QCOMPARE(info->hasUpdate, hasUpdate);
        QCOMPARE(info->windowsUrl, kDefaultUrl);
        QVERIFY2(output.text().contains(logLine), qPrintable(output.text()));
        // The log line always starts with the running version.
        QVERIFY(output.text().startsWith("DesktopUpdateService: current="));
    }

    void documentNamesTheInstaller()
    {
        database->put("config/app_downloads",
                      {{"desktop_version", "2.0.0"}, {"windows_url", "https://cdn.test.example/x/Setup.exe"}});
        const auto info = await(service()->checkForUpdate());
        QVERIFY(info);
        QCOMPARE(info->windowsUrl, QStringLiteral("https://cdn.test.example/x/Setup.exe"));
    }

    // Only the shape of the address is checked: https, a non-empty host and the fixed installer
    // path.
    void defaultInstallerAddressIsADeploymentSetting()
    {
        const QUrl url(DesktopUpdateService::defaultInstallerUrl());
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QVERIFY(!url.host().isEmpty());
        QCOMPARE(url.path(), kInstallerPath);
    }

    // A missing document gives nullopt with no log at all, unlike a malformed one.
    void missingDocumentGivesNothingSilently()
    {
        CapturedOutput output;
        QCOMPARE(await(service()->checkForUpdate()), std::nullopt);
        QCOMPARE(output.text(), QString());
    }

    // Each row has one field of the wrong type, and that fails the whole check.
    void malformedDocumentFailsTheCheck_data()
    {
        QTest::addColumn<cloud::Map>("document");
        using cloud::Map;
        const double infinity = std::numeric_limits<double>::infinity();
        QTest::newRow("build as text") << Map{{"latest_build_number", "2"}};
        QTest::newRow("build not finite") << Map{{"latest_build_number", infinity}};
        QTest::newRow("build not a number") << Map{{"latest_build_number", std::nan("")}};
        QTest::newRow("version as number") << Map{{"desktop_version", 1.5}};
        QTest::newRow("fallback version as number") << Map{{"latest_version", 2}};
        QTest::newRow("force_update as text") << Map{{"force_update", "yes"}};
        QTest::newRow("windows_url as number") << Map{{"windows_url", 5}};
        QTest::newRow("english notes as list") << Map{{"release_notes_en", cloud::List{}}};
        // Without English notes the Hindi notes are read and type-checked, so a boolean fails
        // here, while the number 7 in the no-effect row above passed.
        QTest::newRow("hindi notes read without english") << Map{{"release_notes_hi", true}};
    }
    void malformedDocumentFailsTheCheck()
    {
        QFETCH(cloud::Map, document);
        database->put("config/app_downloads", document);
        CapturedOutput output;
        QCOMPARE(await(service()->checkForUpdate()), std::nullopt);
        // A failure logs only its error line, never a hasUpdate line.
        QVERIFY2(output.text().startsWith("DesktopUpdateService check error: "), qPrintable(output.text()));
        QVERIFY(!output.text().contains("hasUpdate="));
    }

    void failedReadFailsTheCheck()
    {
        // Every database operation throws before it runs.
        database->beforeOperation = [](const QString &, const QString &) {
            throw cloud::CloudError(cloud::kDatabasePlugin, "unavailable", "The service is currently unavailable.");
        };
        CapturedOutput output;
        QCOMPARE(await(service()->checkForUpdate()), std::nullopt);
        // The error is logged with its plugin and code in brackets, followed by its message.
        QCOMPARE(output.text(),
                 QStringLiteral("DesktopUpdateService check error: [cloud_firestore/unavailable] The service is "
                                "currently unavailable.\n"));
    }

    // --- the installer ---

    void verifiedInstallerIsStartedAndTheProgramEnds()
    {
        const QString marker = tmp->path() + "/installer-ran";
        // When run, the script writes a marker file, which shows that the real launcher started
        // it.
        const QByteArray installer = "#!/bin/sh\necho started > '" + marker.toUtf8() + "'\n";
        // Signed by the key whose PEM form the default service() trusts.
        serve(installer, signer.sign(installer));
        platform::SystemProcessLauncher realLauncher;
        QList<QPair<qint64, qint64>> progress;

        const InstallOutcome outcome = install(*service("1.0.0+1", realLauncher), [&](qint64 received, qint64 total) {
            progress.append({received, total});
        });

        QVERIFY2(!outcome.error, qPrintable(outcome.error.value_or("")));
        // The exit callback runs exactly once, with 0, after the launch.
        QCOMPARE(exitCodes, QList<int>{0});
        // QTRY, because the launched process finishes on its own time.
        QTRY_VERIFY(QFile::exists(marker));
        // The last progress report gives the full size for both received and total.
        QCOMPARE(progress.last(), qMakePair(qint64(installer.size()), qint64(installer.size())));
        const QString downloaded = downloads + "/Morvantis-Setup.exe";
        // The installer is kept and made executable, and no signature file is left behind.
        QVERIFY(QFileInfo(downloaded).isExecutable());
        QVERIFY(!QFile::exists(downloaded + ".sig"));
    }

    void rejectedInstallersAreDeletedAndNeverStarted_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<bool>("keyConfigured");
        QTest::newRow("signature of other bytes") << "other bytes" << true;
        QTest::newRow("signature by another key") << "other key" << true;
        QTest::newRow("signature missing") << "missing" << true;
        QTest::newRow("signature empty") << "empty" << true;
        QTest::newRow("no trusted key configured") << "valid" << false;
    }
    void rejectedInstallersAreDeletedAndNeverStarted()
    {
        QFETCH(QString, signature);
        QFETCH(bool, keyConfigured);
        const QByteArray installer = "#!/bin/sh\nexit 0\n";
        TestSigningKey stranger;
        std::optional<QByteArray> sig;
        // For "missing", sig stays unset and no .sig route is served.
        if (signature == "valid")
            sig = signer.sign(installer);
        else if (signature == "other bytes")
            sig = signer.sign("#!/bin/sh\necho evil\n");
        else if (signature == "other key")
            sig = stranger.sign(installer);
        else if (signature == "empty")
            sig = QByteArray();
        serve(installer, sig);

        // An empty key means no trusted key at all; otherwise the base64 form of the same key is
        // given, where the default service() uses PEM.
        auto updater = service("1.0.0+1", *launcher, keyConfigured ? signer.publicKeyBase64() : QByteArray());
        const InstallOutcome outcome = install(*updater);

        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->startsWith("Installer rejected: "), qPrintable(*outcome.error));
        QVERIFY(launcher->launches.isEmpty());
        QVERIFY(exitCodes.isEmpty());
        // The rejected download and its signature have both been deleted.
        QVERIFY(QDir(downloads).isEmpty());
    }

    void failedDownloadStartsNothing()
    {
        // No route is set, so the server answers 404, which arrives through DownloadError's
        // status.
        const InstallOutcome outcome = install(*service());
        QCOMPARE(outcome.httpStatus, 404);
        QVERIFY(launcher->launches.isEmpty());
        QVERIFY(exitCodes.isEmpty());
    }

    void vanishedDownloadIsReported()
    {
        const QByteArray installer = "#!/bin/sh\nexit 0\n";
        serve(installer, signer.sign(installer));
        auto updater = service("1.0.0+1", *launcher, signer.publicKeyBase64(), std::make_unique<VanishingDownloadClient>());

        const InstallOutcome outcome = install(*updater);

        // The message carries the full path the file was expected at.
        QCOMPARE(outcome.error, "Downloaded installer file not found at " + downloads + "/Morvantis-Setup.exe");
        QVERIFY(launcher->launches.isEmpty());
        QVERIFY(exitCodes.isEmpty());
    }

    void failedStartIsReported()
    {
        const QByteArray installer = "#!/bin/sh\nexit 0\n";
        serve(installer, signer.sign(installer));
        // The launcher's failure message is passed through unchanged, and the exit callback is not
        // called.
        launcher->failWith = "cannot start it";
        const InstallOutcome outcome = install(*service());
        QCOMPARE(outcome.error, QStringLiteral("cannot start it"));
        QVERIFY(exitCodes.isEmpty());
    }

    void versionComparison_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("higher patch") << "1.0.1" << "1.0.0" << true;
        QTest::newRow("equal") << "1.0.0" << "1.0.0" << false;
        QTest::newRow("lower") << "0.9.9" << "1.0.0" << false;
        QTest::newRow("numeric parts") << "1.10.0" << "1.9.9" << true;
        QTest::newRow("short equals zero-padded") << "1.2" << "1.2.0" << false;
        QTest::newRow("short running") << "1.2.1" << "1.2" << true;
        QTest::newRow("beta suffix") << "1.0.0-beta" << "1.0.0" << false;
        QTest::newRow("empty offered") << "" << "0.0.1" << false;
        QTest::newRow("empty both") << "" << "" << false;
        QTest::newRow("fourth part ignored") << "1.0.0.1" << "1.0.0" << false;
        // Non-numeric parts read as 0, so nothing is newer than 0.0.0.
        QTest::newRow("text parts") << "a.b.c" << "0.0.0" << false;
        // A part too large for the number range does not count as higher than 1.
        QTest::newRow("huge part") << "99999999999999999999.0.0" << "1.0.0" << false;
    }
    void versionComparison()
    {
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        // Compares version text only; build numbers play no part here.
        QCOMPARE(DesktopUpdateService::_isVersionNewer(offered, running), newer);
    }

private:
    // Defaults to running 1.0.0+1 with the recording launcher and the PEM key.
    std::unique_ptr<DesktopUpdateService> service(const QString &running = "1.0.0+1")
    {
        return service(running, *launcher);
    }
    // A nullopt key falls back to the signer's PEM key; an explicit empty QByteArray is passed
    // through as empty.
    std::unique_ptr<DesktopUpdateService> service(const QString &running, platform::ProcessLauncher &processes,
                                                  std::optional<QByteArray> key = std::nullopt,
                                                  std::unique_ptr<platform::HttpDownloadClient> client =
                                                      std::make_unique<platform::HttpDownloadClient>())
    {
        // The database is reached through a lambda returning a reference, and the exit callback
        // records codes instead of ending the process.
        return std::make_unique<DesktopUpdateService>(
            [this]() -> cloud::CloudDatabase & { return *database; },
            DesktopUpdateService::Settings{running, kDefaultUrl, key.value_or(signer.publicKeyPem()), downloads},
            processes, [this](int code) { exitCodes.append(code); }, std::move(client));
    }

    void serve(const QByteArray &installer, const std::optional<QByteArray> &signature)
    {
        // The .sig route is set only when a signature is given, so a missing signature gives a
        // failed fetch rather than an empty body.
        server->setRoute(kInstallerPath, CannedResponse{.body = installer});
        if (signature)
            server->setRoute(kInstallerPath + ".sig", CannedResponse{.body = *signature});
    }

    // DownloadError is caught before std::exception so that its HTTP status is kept.
    InstallOutcome install(DesktopUpdateService &updater, DesktopUpdateService::Progress progress = {})
    {
        InstallOutcome outcome;
        try {
            await(updater.downloadAndInstall(server->url(kInstallerPath).toString(), std::move(progress)));
        } catch (const platform::DownloadError &error) {
            outcome.error = QString::fromUtf8(error.what());
            outcome.httpStatus = error.httpStatus();
        } catch (const std::exception &error) {
            outcome.error = QString::fromUtf8(error.what());
        }
        return outcome;
    }

    // One key pair for the whole run; init does not replace it.
    TestSigningKey signer;
    std::unique_ptr<CannedHttpServer> server;
    std::unique_ptr<MemoryCloudDatabase> database;
    std::unique_ptr<QTemporaryDir> tmp;
    QString downloads;
    std::unique_ptr<RecordingLauncher> launcher;
    QList<int> exitCodes;
};

QTEST_GUILESS_MAIN(DesktopUpdateTest)
#include "tst_desktop_update.moc"
