/*
 * Exercises the dashboard's SettingsTab against an AppFixture. init points XDG_CONFIG_HOME at a
 * fresh temporary folder before building the fixture and registering the autostart entry, and
 * cleanup destroys the fixture before that folder. Each case arranges preferences, cloud documents
 * or a replacement cloud before openDashboard, because the dashboard reads them when it starts.
 * The cases cover toggling autostart, including a write-protected folder, resetting, changing and
 * opening the storage folder, and sign-out. Sign-out must clear the pairing preferences and the
 * cloud presence while the LAN server keeps serving, and must survive refused or unanswered cloud
 * writes.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "platform/cloud/cloud_app.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/background_run.h"
#include "tests/support/captured_output.h"
#include "tests/support/dashboard_probe.h"
#include "tests/support/fake_cloud.h"
#include "tests/support/raw_http_client.h"
#include "tests/support/write_protected_folder.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using app::DashboardProbe;
using app::DashboardScreenState;
using app::SnackBarMessenger;
using testing_support::AppFixture;
using testing_support::await;
using testing_support::BackgroundRun;
using testing_support::CapturedOutput;

namespace {

// Program the autostart entry launches; only compared, never run.
const QString kProgram = QStringLiteral("/opt/morvantis/quellaborne_desktop");
const QString kAutostartName = QStringLiteral("Morvantis Computer");
const QString kUid = QStringLiteral("u-asha");
// Prefix of the log line written when sign-out's cloud update fails; most sign-out cases check for
// or against it.
const QString kCloudErrorLabel = QStringLiteral("Desktop signout Firestore update error: ");

// A listener registration that tells when it has been removed.
class ObservedRegistration final : public cloud::ListenerRegistration {
public:
    // Sets the referenced flag when destroyed, so a case can see that sign-out released the
    // registration handed to the dashboard.
    explicit ObservedRegistration(bool &removed) : _removed(removed) {}
    ~ObservedRegistration() override { _removed = true; }

private:
    // Refers to a caller's bool, which must outlive this registration.
    bool &_removed;
};

// What the phone's side and the PC's presence left in the account's documents.
void seedPresence(local_cloud::LocalCloudAdmin &admin, const QString &uid)
{
    // Presence as an online desktop: sign-out is expected to blank desktop_ip, set desktop_status
    // offline and leave desktop_port alone.
    await(admin.database().setDocument("users/" + uid, {{"email", "asha@example.in"},
                                                        {"desktop_ip", "192.168.1.20"},
                                                        {"desktop_port", 3511},
                                                        {"desktop_status", "online"}}));
    // The device document sign-out is expected to delete when it knows the uid.
    await(admin.database().setDocument("users/" + uid + "/devices/desktop",
                                       {{"status", "online"}, {"hostname", "office-pc"}}));
}

// Reads a document synchronously through the admin, bypassing the app's signed-in account.
cloud::DocumentSnapshot document(local_cloud::LocalCloudAdmin &admin, const QString &path)
{
    return await(admin.database().getDocument(path));
}

}  // namespace

class SettingsTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fixture;
    // Temporary config home, made per case; the autostart folder lives under it.
    std::unique_ptr<QTemporaryDir> configHome;
    // Owned by the navigator; valid only after openDashboard and until the fixture is reset.
    DashboardScreenState *dashboard = nullptr;

    app::AppContext &context() { return fixture->context(); }
    // Dereferences without a check, so it may only be used after openDashboard.
    app::SettingsTab &tab() { return *dashboard->settingsTab(); }
    QString defaultFolder() const { return fixture->documentsFolder() + QStringLiteral("/survys"); }
    QString autostartFolder() const { return configHome->path() + QStringLiteral("/autostart"); }

    // Opened once the test has arranged what the dashboard loads at its start.
    void openDashboard()
    {
        // The state reads autostart, storage and pairing state when created, so everything a case
        // arranges must come before this call.
        dashboard = &context().navigator().replaceWith<DashboardScreenState>(context(), 2, false);
    }

    // Signs in and lets the news of it reach its listeners, so that it cannot arrive after a later sign-out.
    void signIn(const QString &uid)
    {
        // The spy is attached before signing in so the notification cannot be missed.
        QSignalSpy heard(&fixture->cloudApp->auth(), &cloud::AccountClient::authStateChanged);
        fixture->signIn(uid);
        QTRY_COMPARE(heard.count(), 1);
    }

private slots:
    void init()
    {
        configHome = std::make_unique<QTemporaryDir>();
        // Set before the fixture is built, so the autostart entry resolves under the temporary
        // folder.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome->path()));
        fixture = std::make_unique<AppFixture>();
        fixture->autostart.setup(kAutostartName, kProgram);
    }
    void cleanup()
    {
        // The fixture goes first so nothing it owns still writes into the folder removed next.
        fixture.reset();
        configHome.reset();
    }

    // --- start with the desktop session ---

    void theSwitchTurnsTheAutostartEntryOffAndOn()
    {
        // The dashboard shows the entry as it finds it at the start.
        fixture->autostart.enable();
        openDashboard();
        QVERIFY(tab().autoStartEnabled());

        // Turning off removes the entry file and records false in the preferences.
        await(tab().onAutoStartChanged(false));
        QVERIFY(!tab().autoStartEnabled());
        QVERIFY(!QFile::exists(fixture->autostart.entryFilePath()));
        QCOMPARE(fixture->preferences.boolean("autostart_enabled"), false);

        await(tab().onAutoStartChanged(true));
        QVERIFY(tab().autoStartEnabled());
        QVERIFY(fixture->autostart.isEnabled());
        // Entry file name is the autostart name plus .desktop, inside the XDG autostart folder.
        QCOMPARE(fixture->autostart.entryFilePath(), autostartFolder() + "/Morvantis Computer.desktop");
        QCOMPARE(fixture->preferences.boolean("autostart_enabled"), true);
    }

    void aFailedToggleLeavesTheSwitchAndTheSetting_data()
    {
        QTest::addColumn<bool>("turnOn");
        QTest::newRow("turning on") << true;
        QTest::newRow("turning off") << false;
    }
    void aFailedToggleLeavesTheSwitchAndTheSetting()
    {
        QFETCH(bool, turnOn);
        // The folder must exist before it can be write-protected.
        QVERIFY(QDir().mkpath(autostartFolder()));
        // Switched off before: no entry and the choice recorded; switched on: the entry.
        if (turnOn)
            fixture->preferences.setBool("autostart_enabled", false);
        else
            fixture->autostart.enable();
        openDashboard();
        QCOMPARE(tab().autoStartEnabled(), !turnOn);
        // Entry and setting are snapshotted so the failure can be shown to change neither.
        const bool entryBefore = fixture->autostart.isEnabled();
        const std::optional<bool> settingBefore = fixture->preferences.boolean("autostart_enabled");
        testing_support::WriteProtectedFolder protectedFolder(autostartFolder());
        // Some environments cannot remove write permission; the case skips there instead of
        // passing vacuously.
        if (!protectedFolder.isProtected())
            QSKIP(qPrintable("cannot protect the autostart folder: " + protectedFolder.failure()));

        CapturedOutput output;
        await(tab().onAutoStartChanged(turnOn));

        // The switch keeps its old position after the failed write.
        QCOMPARE(tab().autoStartEnabled(), !turnOn);
        QCOMPARE(fixture->autostart.isEnabled(), entryBefore);
        QCOMPARE(fixture->preferences.boolean("autostart_enabled"), settingBefore);
        QVERIFY2(output.text().startsWith("Failed to toggle autostart: "), qPrintable(output.text()));
        // The logged error names the autostart folder that refused the write.
        QVERIFY(output.text().contains(autostartFolder()));
    }

    // --- storage folder ---

    void resetShowsTheDefaultFolderWithANotice_data()
    {
        QTest::addColumn<bool>("customFolder");
        QTest::newRow("a chosen folder in force") << true;
        QTest::newRow("the default already in force") << false;
    }
    void resetShowsTheDefaultFolderWithANotice()
    {
        QFETCH(bool, customFolder);
        // Only recorded as a preference; the folder itself is not created here.
        const QString chosen = fixture->dir.filePath("chosen");
        if (customFolder)
            fixture->preferences.setString("custom_media_directory", chosen);
        openDashboard();
        // QTRY because the storage folder is resolved after the dashboard opens.
        QTRY_COMPARE(dashboard->storageDirectory(), customFolder ? chosen : defaultFolder());

        // Even with the default already in force, the reset creates the folder and shows the same
        // 4-second neutral notice.
        await(tab().resetToDefaultDirectory());

        QCOMPARE(dashboard->storageDirectory(), defaultFolder());
        QVERIFY(QFileInfo(defaultFolder()).isDir());
        QVERIFY(!fixture->preferences.contains("custom_media_directory"));
        const SnackBarMessenger &snackBar = context().snackBars();
        QVERIFY(snackBar.isVisible());
        QCOMPARE(snackBar.text(), QStringLiteral("Reset to default Documents/survys folder"));
        QCOMPARE(snackBar.tone(), SnackBarMessenger::Tone::Neutral);
        QCOMPARE(snackBar.duration(), std::chrono::milliseconds(4000));
    }

    void changeChoosesTheFolderWithoutTheFirstRunRecord()
    {
        openDashboard();
        QTRY_COMPARE(dashboard->storageDirectory(), defaultFolder());
        tab().changeFolder();
        QVERIFY(fixture->folderPicker.isOpen());
        // The picker opens at the folder currently in force.
        QCOMPARE(fixture->folderPicker.openings[0].initialFolder, std::optional<QString>(defaultFolder()));
        const QString chosen = fixture->dir.filePath("elsewhere");
        // Simulates the user choosing a folder in the picker.
        fixture->folderPicker.answer(chosen);

        QTRY_COMPARE(dashboard->storageDirectory(), chosen);
        QCOMPARE(context().snackBars().text(), "Storage directory updated: " + chosen);
        // A change from settings must not mark first-run setup as done.
        QVERIFY(!fixture->preferences.contains("storage_directory_configured"));
    }

    void rootFolderShowsTheStorageFolder()
    {
        openDashboard();
        tab().openRootFolder();
        QTRY_COMPARE(fixture->launcher.launches.size(), 1);
        QCOMPARE(fixture->launcher.launches[0].program, QStringLiteral("xdg-open"));
        QCOMPARE(fixture->launcher.launches[0].arguments, QStringList{defaultFolder()});
        // Asserts the launcher's own record that the first argument named a folder.
        QVERIFY(fixture->launcher.launches[0].firstArgumentWasFolder);
    }

    // --- sign-out ---

    void signOutEndsThePairingButNotTheServer_data()
    {
        QTest::addColumn<bool>("storedUid");
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("stored uid, signed in") << true << true;
        QTest::newRow("signed in only") << false << true;
        QTest::newRow("no uid at all") << false << false;
    }
    void signOutEndsThePairingButNotTheServer()
    {
        QFETCH(bool, storedUid);
        QFETCH(bool, signedIn);
        // A stored uid or a signed-in account each give sign-out a uid for its cloud clean-up; the
        // third row has neither.
        const bool withUid = storedUid || signedIn;
        openDashboard();
        seedPresence(fixture->admin, kUid);
        platform::Preferences &preferences = fixture->preferences;
        if (storedUid)
            preferences.setString("paired_uid", kUid);
        // Every setting below except paired_email is expected to survive sign-out.
        preferences.setString("paired_email", "asha@example.in");
        preferences.setBool("storage_directory_configured", true);
        preferences.setString("pairing_token", "mv-token");
        preferences.setString("custom_media_directory", fixture->dir.filePath("chosen"));
        preferences.setBool("autostart_enabled", false);
        if (signedIn)
            signIn(kUid);
        HttpServerService &server = context().server();
        // Started and paired so the case can show sign-out leaves the server running.
        await(server.start());
        server.setPairedUid(kUid);

        bool deviceListenerRemoved = false;
        // Gives the dashboard an observed registration, so its removal on sign-out sets
        // deviceListenerRemoved.
        DashboardProbe::setDeviceDocSubscription(*dashboard,
                                                 std::make_unique<ObservedRegistration>(deviceListenerRemoved));
        int disconnectEvents = 0;
        // This connection is handed to the dashboard; after sign-out, emitting the signal must not
        // reach the counter.
        DashboardProbe::setDisconnectSubscription(
            *dashboard, connect(&context().serverEvents(), &HttpServerEvents::onDisconnectRequested, this,
                                [&] { ++disconnectEvents; }));

        CapturedOutput output;
        await(tab().signOut());

        QCOMPARE(context().navigator().currentView(), QStringLiteral("PairingView"));
        QVERIFY(deviceListenerRemoved);
        // Emitted after sign-out, so a count of 0 shows the connection was dropped.
        emit context().serverEvents().onDisconnectRequested();
        QCOMPARE(disconnectEvents, 0);
        QVERIFY(!output.text().contains(kCloudErrorLabel));

        // The pairing is forgotten on this side; the first-run record and the other settings stay.
        QVERIFY(!preferences.contains("paired_uid"));
        QVERIFY(!preferences.contains("paired_email"));
        QCOMPARE(preferences.boolean("storage_directory_configured"), true);
        QCOMPARE(preferences.string("pairing_token"), std::optional<QString>("mv-token"));
        QCOMPARE(preferences.string("custom_media_directory"), std::optional<QString>(fixture->dir.filePath("chosen")));
        QCOMPARE(preferences.boolean("autostart_enabled"), false);
        QCOMPARE(fixture->cloudApp->auth().currentAccount(), std::nullopt);

        const cloud::DocumentSnapshot device = document(fixture->admin, "users/" + kUid + "/devices/desktop");
        const cloud::DocumentSnapshot user = document(fixture->admin, "users/" + kUid);
        // With a uid, the device document is deleted and presence goes offline; without one, both
        // documents stay as seeded.
        QCOMPARE(device.exists, !withUid);
        QCOMPARE(user.fields.value("desktop_ip"), cloud::Value(withUid ? "" : "192.168.1.20"));
        QCOMPARE(user.fields.value("desktop_status"), cloud::Value(withUid ? "offline" : "online"));
        // The port is kept in every row.
        QCOMPARE(user.fields.value("desktop_port"), cloud::Value(3511));
        if (signedIn) {
            // The catch-up's own offline write for the signed-in account, once it lands.
            QTRY_VERIFY(document(fixture->admin, "users/" + kUid).fields.contains("desktop_last_seen"));
        }

        // The LAN server goes on, still paired with the old account.
        QVERIFY(server.isListening());
        QCOMPARE(server.pairedUid(), kUid);
        // A ping answering 200 shows the server still listens on its port.
        const auto ping = testing_support::fetch(server.serverPort(), "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->status, 200);
        const nlohmann::ordered_json init{{"uid", kUid.toStdString()}, {"fileName", "IMG_0002.jpg"},
                                          {"totalChunks", 1},          {"totalBytes", 10},
                                          {"mediaId", "media-2"},      {"surveyId", "S1"}};
        // An upload init for the old uid is accepted, so the server's pairing survives sign-out.
        const auto opened = testing_support::fetch(server.serverPort(), "POST", "/upload/init",
                                                   QByteArray::fromStdString(init.dump()),
                                                   {{"Content-Type", "application/json"}});
        QVERIFY(opened);
        QCOMPARE(opened->status, 200);
    }

    void aFailedDeviceDeletionIsLoggedAndSignOutGoesOn()
    {
        openDashboard();
        seedPresence(fixture->admin, kUid);
        fixture->preferences.setString("paired_uid", kUid);
        fixture->preferences.setString("paired_email", "asha@example.in");
        // Another account is signed in, so the cloud refuses to touch this one's documents.
        signIn("u-someone-else");

        CapturedOutput output;
        await(tab().signOut());

        // The refused cloud update is logged with the cloud's permission-denied code, not thrown.
        QVERIFY2(output.text().startsWith(kCloudErrorLabel), qPrintable(output.text()));
        QVERIFY2(output.text().contains("permission-denied"), qPrintable(output.text()));
        // The refusal leaves both seeded documents untouched, yet local pairing, the account and
        // the view are all cleared below.
        QVERIFY(document(fixture->admin, "users/" + kUid + "/devices/desktop").exists);
        const cloud::DocumentSnapshot user = document(fixture->admin, "users/" + kUid);
        QCOMPARE(user.fields.value("desktop_ip"), cloud::Value("192.168.1.20"));
        QCOMPARE(user.fields.value("desktop_status"), cloud::Value("online"));
        QVERIFY(!fixture->preferences.contains("paired_uid"));
        QVERIFY(!fixture->preferences.contains("paired_email"));
        QCOMPARE(fixture->cloudApp->auth().currentAccount(), std::nullopt);
        QCOMPARE(context().navigator().currentView(), QStringLiteral("PairingView"));
        // The catch-up's offline write for the account signed in, which the cloud accepts, lands too.
        QTRY_COMPARE(document(fixture->admin, "users/u-someone-else").fields.value("desktop_status"),
                     cloud::Value("offline"));
    }

    void aCloudThatNeverAnswersHoldsSignOutOnlyUntilTheBound()
    {
        openDashboard();
        // A fake account client keeps the account signed in, and the recording database never
        // answers writes.
        auto auth = std::make_unique<testing_support::FakeAccountClient>();
        auth->current = cloud::Account{kUid, QStringLiteral("asha@example.in"), std::nullopt, std::nullopt};
        auto database = std::make_unique<testing_support::RecordingDatabase>();
        database->writes = testing_support::RecordingDatabase::Writes::NeverAnswer;
        // Reference taken before the database is moved into the cloud app, so its recorded
        // requests can be read afterwards.
        testing_support::RecordingDatabase &cloud = *database;
        fixture->cloudApp = testing_support::makeCloudApp(std::move(auth), std::move(database));
        fixture->preferences.setString("paired_uid", kUid);
        // Sign-out gives up on the cloud after this bound; the wait below adds 10 s of slack.
        const auto bound = context().timings().signOutCloudTimeout;

        CapturedOutput output;
        // Runs sign-out without blocking, so completion can be polled against the bound.
        BackgroundRun signOut(tab().signOut());
        QTRY_VERIFY_WITH_TIMEOUT(signOut.isDone(), int(bound.count()) + 10'000);

        // The timeout is logged, not reported as a failure.
        QCOMPARE(signOut.failure(), QString());
        QCOMPARE(context().navigator().currentView(), QStringLiteral("PairingView"));
        // Exactly one deletion was asked, for the device document.
        QCOMPARE(cloud.deletesAsked, QStringList{"users/" + kUid + "/devices/desktop"});
        // Only the catch-up's own offline write went out; the presence write waits for the deletion.
        for (const auto &write : cloud.writesAsked)
            QVERIFY2(!write.fields.contains("desktop_ip"), qPrintable(write.path));
        // The whole log is the error prefix plus a timeout message naming the bound in
        // milliseconds.
        QCOMPARE(output.text(), kCloudErrorLabel + QStringLiteral("Desktop sign-out cloud update timed out after %1 ms\n")
                                                      .arg(bound.count()));
        QVERIFY(!fixture->preferences.contains("paired_uid"));
        QCOMPARE(fixture->cloudApp->auth().currentAccount(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SettingsTabTest)
#include "tst_settings_tab.moc"
