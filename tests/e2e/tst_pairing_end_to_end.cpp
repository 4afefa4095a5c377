// Pairing end to end: the real program under an X server with a fresh profile, its own local cloud and the
// private avahi-daemon; the phone simulator reads the QR code off a screenshot (or pairs over the LAN) and
// the program lands on its dashboard. From outside, the dashboard shows in the device document, the stored
// account, the DNS-SD record and the screen, which no longer carries a QR code. A pairing after a sign-out
// (pressed through the X server) or after the phone's disconnect is served on the LAN port.

#include "platform/local_cloud/cloud_folder.h"
#include "platform/local_cloud/local_cloud_admin.h"
#include "platform/settings_preferences.h"
#include "tests/e2e/x_pointer.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"
#include "tests/support/process_runs.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/test_services.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QNetworkInterface>
#include <QProcess>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>

using testing_support::await;

using testing_support::ProcessRun;
using testing_support::onlyLoopbackIsUp;

namespace {

constexpr int kProcessTimeoutMs = 30'000;
// The program's start, the splash's two seconds and the first session.
constexpr int kScreenTimeoutMs = 30'000;
constexpr int kBrowseMilliseconds = 4'000;
// What the program writes once a screen's first frame is on the screen (MORVANTIS_FRAME_REPORT).
const QString kDashboardFrame = QStringLiteral("first-frame DashboardView ");
const QSize kWindowSize(420, 760);
constexpr quint16 kProductPort = 3511;
// The sign-out button's outline is the only red line this long on the settings tab.
constexpr int kButtonOutlineMinPixels = 200;
// Inside the window, left of the first-run storage dialog, which keeps a margin on each side.
const QPoint kBesideTheDialog(8, 380);
// How long one press may take to sign out; the dialog's closing swallows presses meanwhile.
constexpr int kSignOutWaitMs = 2'000;

ProcessRun runProgram(const QString &program, const QStringList &arguments)
{
    return testing_support::runToEnd(program, arguments, kProcessTimeoutMs);
}

// The TXT attributes of every _morvantis._tcp service that avahi resolves, one list per service.
QList<QStringList> browseAnnouncements()
{
    QProcess process;
    process.start(QStringLiteral("avahi-browse"), {"--resolve", "--terminate", "--parsable", "--no-db-lookup",
                                                   "_morvantis._tcp"});
    if (!process.waitForFinished(kBrowseMilliseconds)) {
        process.kill();
        process.waitForFinished();
    }
    QList<QStringList> services;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        // =;interface;protocol;name;type;domain;host;address;port;"txt" "txt"
        const QList<QByteArray> fields = line.split(';');
        if (fields.size() < 10 || fields[0] != "=")
            continue;
        QStringList attributes;
        for (QString attribute : QString::fromUtf8(fields.mid(9).join(';')).split("\" \"", Qt::SkipEmptyParts))
            attributes << attribute.remove(u'"');
        services << attributes;
    }
    return services;
}

bool announcedWithToken(const QString &token)
{
    for (const QStringList &attributes : browseAnnouncements()) {
        if (attributes.contains(QStringLiteral("token=") + token))
            return true;
    }
    return false;
}

QString screenshotFolder()
{
    const QString configured = qEnvironmentVariable("MORVANTIS_SCREENSHOT_DIR");
    return configured.isEmpty() ? QDir::currentPath() + QStringLiteral("/screenshots") : configured;
}

// Where the program's window lies: centred on the screen.
QRect windowOnScreen()
{
    QRect window(QPoint(), kWindowSize);
    window.moveCenter(QGuiApplication::primaryScreen()->geometry().center());
    return window;
}

QImage windowImage()
{
    const QRect window = windowOnScreen();
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, window.x(), window.y(), window.width(), window.height())
        .toImage();
}

// The program's window saved as "<name>.png" in the build's screenshots.
QString screenshot(const QString &name)
{
    QDir().mkpath(screenshotFolder());
    const QString path = screenshotFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
    windowImage().save(path);
    return path;
}

// The theme's error red (#C62828), also where an edge falls between two pixels; not under a dialog's dimming.
bool isErrorRed(QRgb pixel)
{
    return qRed(pixel) >= 180 && qRed(pixel) - (qGreen(pixel) + qBlue(pixel)) / 2 > 60;
}

// The middle of the "Disconnect & Sign Out" button in the window, found by the top and bottom edges of its red
// outline; none while it is not shown, or while a dialog dims it.
std::optional<QPoint> signOutButton(const QImage &window)
{
    int top = -1;
    int bottom = -1;
    int left = 0;
    int right = 0;
    for (int y = 0; y < window.height(); ++y) {
        int runStart = 0;
        for (int x = 0; x <= window.width(); ++x) {
            if (x < window.width() && isErrorRed(window.pixel(x, y)))
                continue;
            if (x - runStart >= kButtonOutlineMinPixels) {
                if (top < 0)
                    top = y, left = runStart, right = x;
                bottom = y;
            }
            runStart = x + 1;
        }
    }
    if (top < 0 || bottom - top < 10)
        return std::nullopt;
    return QPoint((left + right) / 2, (top + bottom) / 2);
}

// Presses the sign-out button when it shows; otherwise clicks beside the first-run storage dialog, which
// closes it.
void pressSignOut(XPointer &pointer)
{
    const std::optional<QPoint> button = signOutButton(windowImage());
    pointer.click(windowOnScreen().topLeft() + button.value_or(kBesideTheDialog));
}

const QString kNoServer = QStringLiteral("<no server>");

// The uid that the program's /ping names, or kNoServer while nothing answers on the product's port.
QString pingedUid()
{
    const std::optional<testing_support::RawResponse> answer = testing_support::fetch(kProductPort, "GET", "/ping");
    if (!answer || answer->status != 200)
        return kNoServer;
    return QString::fromStdString(answer->json().value("uid", std::string()));
}

// The real program with a profile of its own: HOME, XDG folders, runtime folder, and with them its local cloud
// and preferences.
class Companion {
public:
    Companion() = default;
    ~Companion() { stop(); }

    QString cloudFolder() const { return _home.filePath(QStringLiteral(".local/share/morvantis-computer/local-cloud")); }
    QString log() const
    {
        QFile file(_home.filePath(QStringLiteral("companion.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    bool start(const QString &program)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), _home.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), _home.filePath(QStringLiteral(".config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), _home.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), _home.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), _runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("MORVANTIS_FRAME_REPORT"), QStringLiteral("1"));
        _process = std::make_unique<QProcess>();
        _process->setProcessEnvironment(environment);
        _process->setProcessChannelMode(QProcess::MergedChannels);
        _process->setStandardOutputFile(_home.filePath(QStringLiteral("companion.log")), QIODevice::Append);
        _process->start(program, {});
        return _process->waitForStarted();
    }

    bool isRunning() const { return _process && _process->state() == QProcess::Running; }

    void stop()
    {
        if (!_process)
            return;
        _process->terminate();
        if (!_process->waitForFinished(10'000)) {
            _process->kill();
            _process->waitForFinished();
        }
        _process.reset();
    }

    QString storageFolder() const { return _home.filePath(QStringLiteral("Documents/survys")); }

    QString preference(const QString &key) const
    {
        return platform::SettingsPreferences(
                   _home.filePath(QStringLiteral(".config/Morvantis/Morvantis Computer.ini")))
            .string(key)
            .value_or(QStringLiteral("<absent>"));
    }

    local_cloud::LocalCloudAdmin &cloud()
    {
        if (!_cloud)
            _cloud = std::make_unique<local_cloud::LocalCloudAdmin>(local_cloud::CloudFolder(cloudFolder()));
        return *_cloud;
    }

    std::vector<cloud::DocumentSnapshot> pendingSessions()
    {
        std::vector<cloud::DocumentSnapshot> pending;
        for (const cloud::DocumentSnapshot &session : await(cloud().listCollection(QStringLiteral("pairing_sessions")))) {
            if (session.fields.value(QStringLiteral("status")) == cloud::Value("pending"))
                pending.push_back(session);
        }
        return pending;
    }

    QString deviceStatus(const QString &uid)
    {
        const cloud::DocumentSnapshot device =
            await(cloud().database().getDocument(QStringLiteral("users/%1/devices/desktop").arg(uid)));
        const cloud::Value &status = device.fields.value(QStringLiteral("status"));
        return status.isString() ? status.toString() : QString();
    }

private:
    QTemporaryDir _home;
    // The single-instance lock and the activation socket; short, as a socket's path must be.
    QTemporaryDir _runtime{QStringLiteral("/tmp/mv-run-XXXXXX")};
    std::unique_ptr<QProcess> _process;
    std::unique_ptr<local_cloud::LocalCloudAdmin> _cloud;
};

}  // namespace

class PairingEndToEndTest : public QObject {
    Q_OBJECT

    QString _program;
    QString _phoneSim;
    // The profile paired by the QR code, kept for the restart.
    std::unique_ptr<Companion> _paired;
    bool _pairedByScan = false;
    const QString _uid = QStringLiteral("u-e2e");

    ProcessRun phone(Companion &companion, QStringList arguments)
    {
        arguments.prepend(companion.cloudFolder());
        arguments.prepend(QStringLiteral("--cloud-dir"));
        return runProgram(_phoneSim, arguments);
    }

    // The dashboard of a paired program, seen from outside.
    void verifyPaired(Companion &companion, const QString &uid, const QString &email, const QString &name)
    {
        // The dashboard's presence may follow the pairing's "paired" with "online" at once.
        QTRY_VERIFY_WITH_TIMEOUT(QStringList({"paired", "online"}).contains(companion.deviceStatus(uid)), kScreenTimeoutMs);
        const cloud::DocumentSnapshot device =
            await(companion.cloud().database().getDocument(QStringLiteral("users/%1/devices/desktop").arg(uid)));
        QCOMPARE(device.fields.value("hostname"), cloud::Value(QSysInfo::machineHostName()));
        QCOMPARE(companion.preference("paired_uid"), uid);
        QCOMPARE(companion.preference("paired_email"), email);
        // A LAN pairing marks the device "paired" before it answers; the pairing screen ends its session after.
        QTRY_VERIFY_WITH_TIMEOUT(companion.pendingSessions().empty(), kScreenTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(announcedWithToken(uid), kScreenTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(companion.log().contains(kDashboardFrame), kScreenTimeoutMs);
        const QString shot = screenshot(name);
        const ProcessRun scan = phone(companion, {"scan", shot, "--uid", uid});
        QVERIFY2(scan.exitCode == 1 && scan.err.contains("no QR code"), qPrintable(scan.err));
    }

    void waitForTheQrCode(Companion &companion)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(companion.pendingSessions().size() == 1, qPrintable(companion.log()), kScreenTimeoutMs);
    }

    // Scans the screen as the phone would, a few times while the pairing screen draws its first frames.
    ProcessRun scanTheScreen(Companion &companion, const QString &uid)
    {
        const auto scan = [&] { return phone(companion, {"scan", screenshot("e2e-pairing-qr-code"), "--uid", uid}); };
        ProcessRun run;
        (void)QTest::qWaitFor([&] { return (run = scan()).exitCode == 0; }, kScreenTimeoutMs);
        return run;
    }

    // Pairs the program's pairing screen with uid by its QR code, as the phone does.
    void pairByScan(Companion &companion, const QString &uid, const QString &email)
    {
        waitForTheQrCode(companion);
        QCOMPARE(phone(companion, {"account", "--uid", uid, "--email", email}).exitCode, 0);
        const ProcessRun scan = scanTheScreen(companion, uid);
        QVERIFY2(scan.exitCode == 0, qPrintable(scan.err + "\n" + companion.log()));
        QTRY_COMPARE_WITH_TIMEOUT(companion.preference("paired_uid"), uid, kScreenTimeoutMs);
    }

    // Once the program announces uid, its server listens for uid: the phone's ping and upload are served.
    void verifyServedFor(Companion &companion, const QString &uid)
    {
        QTRY_VERIFY_WITH_TIMEOUT(announcedWithToken(uid), kScreenTimeoutMs);
        QCOMPARE(pingedUid(), uid);

        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(70'000, 'p')) == 70'000);
        file.close();
        const ProcessRun upload =
            phone(companion, {"upload", photo, "--uid", uid, "--vehicle", "MH12AB1234", "--owner", "Ravi"});
        QVERIFY2(upload.exitCode == 0, qPrintable(upload.err + "\n" + companion.log()));
        QVERIFY(QFile::exists(companion.storageFolder() + QStringLiteral("/MH12AB1234 - Ravi/photo.jpg")));
    }

    // A fresh profile paired with a first account, unpaired by endFirstPairing, then paired with a second
    // account, which the server must serve.
    void pairAgainAfter(const std::function<void(Companion &)> &endFirstPairing)
    {
        _paired.reset();  // the port is the product's
        Companion companion;
        QVERIFY(companion.start(_program));
        pairByScan(companion, "u-first", "first@example.in");
        if (QTest::currentTestFailed())
            return;
        endFirstPairing(companion);
        if (QTest::currentTestFailed())
            return;
        pairByScan(companion, "u-second", "second@example.in");
        if (QTest::currentTestFailed())
            return;
        verifyServedFor(companion, "u-second");
    }

    // Presses the settings tab's sign-out button through the X server until the preference shows it.
    void signOutOnTheScreen(Companion &companion)
    {
        // The pairing opens the dashboard on the settings tab, under the first-run storage dialog.
        XPointer pointer;
        QVERIFY(pointer.isConnected());
        const auto signedOut = [&] { return companion.preference("paired_uid") == QStringLiteral("<absent>"); };
        // A press while the dialog closes goes nowhere: press again until the sign-out shows.
        for (QDeadlineTimer deadline(kScreenTimeoutMs); !signedOut() && !deadline.hasExpired();) {
            pressSignOut(pointer);
            (void)QTest::qWaitFor(signedOut, kSignOutWaitMs);
        }
        QVERIFY2(signedOut(), qPrintable(companion.log()));
    }

private slots:
    void initTestCase()
    {
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        if (!onlyLoopbackIsUp())
            QSKIP("announces by DNS-SD: runs only inside the loopback-only namespace of tools/with-test-services.sh");
        if (runProgram(QStringLiteral("avahi-browse"), {"--terminate", "--parsable", "_morvantis-probe._tcp"}).exitCode != 0)
            QSKIP("no avahi-daemon reachable");
        _program = qEnvironmentVariable("COMPANION_PROGRAM");
        _phoneSim = qEnvironmentVariable("PHONE_SIM");
        QVERIFY2(QFile::exists(_program) && QFile::exists(_phoneSim), "COMPANION_PROGRAM and PHONE_SIM (set by ctest)");
    }

    void aScannedQrCodeOpensTheDashboard()
    {
        _paired = std::make_unique<Companion>();
        Companion &companion = *_paired;
        QVERIFY(companion.start(_program));
        waitForTheQrCode(companion);
        const QString sessionId = companion.pendingSessions().front().id;
        QCOMPARE(phone(companion, {"account", "--uid", _uid, "--email", "e2e@example.in"}).exitCode, 0);

        const ProcessRun scan = scanTheScreen(companion, _uid);
        QVERIFY2(scan.exitCode == 0, qPrintable(scan.err + "\n" + companion.log()));
        QCOMPARE(scan.out, sessionId);

        verifyPaired(companion, _uid, "e2e@example.in", "e2e-dashboard-after-scan");
        QVERIFY(companion.isRunning());
        _pairedByScan = true;
    }

    void aRestartOfThePairedProfileOpensTheDashboard()
    {
        if (!_pairedByScan)
            QSKIP("needs the profile that the QR code paired");
        Companion &companion = *_paired;
        companion.stop();
        const qsizetype dashboardsBefore = companion.log().count(kDashboardFrame);
        QVERIFY(companion.start(_program));

        // Past the splash, on the dashboard: the pairing screen would have made a session by now.
        QTRY_VERIFY_WITH_TIMEOUT(companion.log().count(kDashboardFrame) > dashboardsBefore, kScreenTimeoutMs);
        QVERIFY(companion.isRunning());
        QVERIFY2(companion.pendingSessions().empty(), qPrintable(companion.log()));
        const ProcessRun scan = phone(companion, {"scan", screenshot("e2e-dashboard-after-restart"), "--uid", _uid});
        QVERIFY2(scan.exitCode == 1 && scan.err.contains("no QR code"), qPrintable(scan.err));
        QCOMPARE(companion.preference("paired_uid"), _uid);
        companion.stop();
    }

    void aLanPairingWhileTheCodeShowsCompletesTheSameWay()
    {
        _paired.reset();  // the port is the product's
        Companion companion;
        QVERIFY(companion.start(_program));
        waitForTheQrCode(companion);
        QCOMPARE(phone(companion, {"account", "--uid", "u-lan", "--email", "lan@example.in"}).exitCode, 0);

        const ProcessRun pairing = phone(companion, {"pair-lan", "--uid", "u-lan"});
        QVERIFY2(pairing.exitCode == 0, qPrintable(pairing.err + "\n" + companion.log()));

        verifyPaired(companion, "u-lan", "lan@example.in", "e2e-dashboard-after-lan-pairing");
    }

    // Sign-out leaves the server running with the old account; the next pairing hands it the new one.
    void aPairingAfterASignOutServesTheNewAccount()
    {
        pairAgainAfter([&](Companion &companion) {
            QTRY_COMPARE_WITH_TIMEOUT(pingedUid(), QStringLiteral("u-first"), kScreenTimeoutMs);
            signOutOnTheScreen(companion);
            if (QTest::currentTestFailed())
                return;
            waitForTheQrCode(companion);
            QCOMPARE(pingedUid(), QStringLiteral("u-first"));
        });
    }

    // The phone's disconnect stops the server; the next pairing starts it before announcing it.
    void aPairingAfterThePhonesDisconnectStartsTheServerAgain()
    {
        pairAgainAfter([&](Companion &companion) {
            // The dashboard listens for the disconnect once its presence is up.
            QTRY_COMPARE_WITH_TIMEOUT(companion.deviceStatus("u-first"), QStringLiteral("online"), kScreenTimeoutMs);
            // Answered, or dropped as the server stops.
            phone(companion, {"unpair", "--uid", "u-first"});
            waitForTheQrCode(companion);
            QCOMPARE(pingedUid(), kNoServer);
        });
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(PairingEndToEndTest)
#include "tst_pairing_end_to_end.moc"
