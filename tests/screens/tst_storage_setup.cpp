/*
 * Tests the storage setup dialog the dashboard shows, without any QML. It checks how dismiss and
 * confirm record storage_directory_configured, how browsing through the fixture's folder picker
 * stores custom_media_directory and shows a snack bar, and that a real LAN upload then lands in
 * the chosen folder. init gives each test a fresh fixture with a dashboard on tab 2 that has the
 * storage setup on. showStorageSetupDialog runs inside a BackgroundRun, which stays undone while
 * the dialog is open and ends once the dialog closes or the dashboard is gone.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/background_run.h"
#include "tests/support/dashboard_probe.h"
#include "tests/support/event_waits.h"
#include "tests/support/raw_http_client.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using app::DashboardProbe;
using app::DashboardScreenState;
using app::SnackBarMessenger;
using testing_support::AppFixture;
using testing_support::BackgroundRun;

namespace {

// Absent until the dialog has been closed once, so configured() returns nullopt before then.
const QString kConfiguredKey = QStringLiteral("storage_directory_configured");
// Written only when a non-empty folder is chosen; cancelling or dismissing leaves it absent.
const QString kCustomFolderKey = QStringLiteral("custom_media_directory");
const QString kUid = QStringLiteral("u-asha");

// One photo through the LAN upload routes, as the phone sends it; gives the answer to its completion.
int uploadPhoto(quint16 port, const QByteArray &bytes)
{
    using testing_support::fetch;
    // Declares a single chunk whose totalBytes equals the payload size; the vehicle number and
    // owner name here pick the folder the file lands in.
    const nlohmann::ordered_json init{{"uid", kUid.toStdString()},
                                      {"fileName", "IMG_0001.jpg"},
                                      {"totalChunks", 1},
                                      {"totalBytes", bytes.size()},
                                      {"mediaId", "media-1"},
                                      {"surveyId", "S1"},
                                      {"mediaType", "photo"},
                                      {"vehicleNumber", "mh12ab1234"},
                                      {"ownerName", "Ravi Kumar"}};
    const auto opened = fetch(port, "POST", "/upload/init", QByteArray::fromStdString(init.dump()),
                              {{"Content-Type", "application/json"}});
    if (!opened || opened->status != 200)
        return opened ? opened->status : 0;
    // The uploadId from the init reply names the upload in both later paths.
    const QByteArray id = QByteArray::fromStdString(opened->json().at("uploadId").get<std::string>());
    const auto chunk = fetch(port, "PUT", "/upload/" + id + "/0", bytes);
    if (!chunk || chunk->status != 200)
        return chunk ? chunk->status : 0;
    const auto completed = fetch(port, "POST", "/upload/" + id + "/complete");
    return completed ? completed->status : 0;
}

}  // namespace

class StorageSetupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AppFixture> fixture;
    DashboardScreenState *dashboard = nullptr;

    app::AppContext &context() { return fixture->context(); }
    // The dialog already exists before it is shown, so this can be taken even when the dialog is
    // hidden.
    app::StorageSetupDialog &dialog() { return *dashboard->storageSetupDialog(); }
    QString defaultFolder() const { return fixture->documentsFolder() + QStringLiteral("/survys"); }
    std::optional<bool> configured() const { return fixture->preferences.boolean(kConfiguredKey); }

private slots:
    void init()
    {
        fixture = std::make_unique<AppFixture>();
        // As the completion of a pairing opens it.
        dashboard = &context().navigator().replaceWith<DashboardScreenState>(context(), 2, true);
    }
    void cleanup() { fixture.reset(); }

    // While the dashboard has no folder, the dialog shows the fetched default. Once the dashboard
    // has one, the dialog follows it, without closing.
    void theDialogShowsTheFetchedFolderUntilTheDashboardHasOne()
    {
        // As if the dashboard's own load of the folder had not landed yet.
        QTRY_COMPARE(dashboard->storageDirectory(), defaultFolder());
        DashboardProbe::setStorageDirectory(*dashboard, QString());
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialog().isVisible());
        QCOMPARE(dashboard->storageDirectory(), QString());
        QCOMPARE(dialog().folder(), defaultFolder());

        const QString loaded = fixture->dir.filePath("loaded elsewhere");
        DashboardProbe::setStorageDirectory(*dashboard, loaded);
        QCOMPARE(dialog().folder(), loaded);
        QVERIFY(!run.isDone());
    }

    void aClickOutsideClosesTheDialogAndRecordsIt()
    {
        QTRY_COMPARE(dashboard->storageDirectory(), defaultFolder());
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialog().isVisible());
        QCOMPARE(configured(), std::nullopt);

        // Dismissing, as a click outside does, records the setup as done but stores no custom
        // folder and shows no snack bar.
        dialog().dismiss();

        QTRY_VERIFY(run.isDone());
        QCOMPARE(run.failure(), QString());
        QVERIFY(!dialog().isVisible());
        QCOMPARE(configured(), true);
        QVERIFY(!fixture->preferences.contains(kCustomFolderKey));
        QCOMPARE(dashboard->storageDirectory(), defaultFolder());
        QVERIFY(!context().snackBars().isVisible());
    }

    void confirmRecordsBeforeClosingAndAgainOnceClosed()
    {
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialog().isVisible());
        std::optional<bool> configuredAtClose;
        connect(&dialog(), &app::StorageSetupDialog::visibleChanged, this, [&] {
            // Acts only on the first change to hidden, so it records the value once at close and
            // removes it only once.
            if (dialog().isVisible() || configuredAtClose)
                return;
            configuredAtClose = configured();
            // Taken away again, so that only a second write can bring it back.
            fixture->preferences.remove(kConfiguredKey);
        });

        dialog().confirm();

        QTRY_VERIFY(run.isDone());
        QCOMPARE(run.failure(), QString());
        // True at close shows that confirm wrote the key before hiding; true afterwards shows it
        // was written again after the close.
        QCOMPARE(configuredAtClose, std::optional<bool>(true));
        QCOMPARE(configured(), true);
        QVERIFY(!fixture->preferences.contains(kCustomFolderKey));
        QVERIFY(!context().snackBars().isVisible());
    }

    void aCancelledOrEmptyChoiceChangesNothing_data()
    {
        QTest::addColumn<std::optional<QString>>("choice");
        // A cancelled chooser yields nullopt, while an empty path yields an empty string; the test
        // expects both to be ignored the same way.
        QTest::newRow("cancelled") << std::optional<QString>();
        QTest::newRow("empty path") << std::optional<QString>(QString());
    }
    void aCancelledOrEmptyChoiceChangesNothing()
    {
        QFETCH(std::optional<QString>, choice);
        // As if the dashboard's own load of the folder had not landed yet.
        QTRY_COMPARE(dashboard->storageDirectory(), defaultFolder());
        DashboardProbe::setStorageDirectory(*dashboard, QString());
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialog().isVisible());

        dialog().browse();
        QVERIFY(fixture->folderPicker.isOpen());
        QCOMPARE(fixture->folderPicker.openings.size(), 1);
        // The dashboard has no folder yet: the chooser opens where it likes.
        QCOMPARE(fixture->folderPicker.openings[0].initialFolder, std::nullopt);
        QCOMPARE(fixture->folderPicker.openings[0].confirmText, QStringLiteral("Select Folder"));
        fixture->folderPicker.answer(choice);
        // Runs the queued events, so any reaction to the answer has already happened before the
        // checks.
        QVERIFY(testing_support::runQueuedEvents());

        QVERIFY(dialog().isVisible());
        QCOMPARE(dialog().folder(), defaultFolder());
        QCOMPARE(dashboard->storageDirectory(), QString());
        QVERIFY(!fixture->preferences.contains(kCustomFolderKey));
        QVERIFY(!context().snackBars().isVisible());
        QCOMPARE(configured(), std::nullopt);
        QVERIFY(!run.isDone());
    }

    void theNextUploadLandsInTheChosenFolder()
    {
        fixture->signIn(kUid);
        HttpServerService &server = context().server();
        testing_support::await(server.start());
        server.setPairedUid(kUid);
        QTRY_COMPARE(dashboard->storageDirectory(), defaultFolder());
        BackgroundRun run(dashboard->showStorageSetupDialog());
        QTRY_VERIFY(dialog().isVisible());

        // A nested path that does not exist yet; choosing it creates the directory.
        const QString chosen = fixture->dir.filePath("Office Share/Surveys 2025");
        dialog().browse();
        QCOMPARE(fixture->folderPicker.openings.value(0).initialFolder, std::optional<QString>(defaultFolder()));
        fixture->folderPicker.answer(chosen);

        QTRY_COMPARE(dashboard->storageDirectory(), chosen);
        QVERIFY(QFileInfo(chosen).isDir());
        QCOMPARE(fixture->preferences.string(kCustomFolderKey), std::optional<QString>(chosen));
        QVERIFY(dialog().isVisible());
        QCOMPARE(dialog().folder(), chosen);
        const SnackBarMessenger &snackBar = context().snackBars();
        QVERIFY(snackBar.isVisible());
        QCOMPARE(snackBar.text(), "Storage directory updated: " + chosen);
        QCOMPARE(snackBar.tone(), SnackBarMessenger::Tone::Success);
        QCOMPARE(snackBar.duration(), std::chrono::milliseconds(4000));
        // Choosing a folder does not count as configuring; only closing the dialog writes the key.
        QCOMPARE(configured(), std::nullopt);

        const QByteArray photo(70'000, 'p');
        QCOMPARE(uploadPhoto(server.serverPort(), photo), 200);
        // The file lands under the chosen root, in a folder named after the upper-cased vehicle
        // number, then " - " and the owner name, so "mh12ab1234" becomes "MH12AB1234".
        QFile filed(chosen + "/MH12AB1234 - Ravi Kumar/IMG_0001.jpg");
        QVERIFY2(filed.open(QIODevice::ReadOnly), qPrintable(filed.fileName()));
        QCOMPARE(filed.readAll(), photo);
        QVERIFY(!QFile::exists(defaultFolder() + "/MH12AB1234 - Ravi Kumar/IMG_0001.jpg"));

        dialog().confirm();
        QTRY_VERIFY(run.isDone());
        QCOMPARE(configured(), true);
    }

    void aFolderChosenAfterTheDashboardWentIsStoredWithoutANotice()
    {
        BackgroundRun pick(dashboard->pickNewDirectory());
        QVERIFY(fixture->folderPicker.isOpen());
        // The dashboard is replaced while the chooser is still open; the late answer is still
        // stored, but no snack bar appears.
        context().navigator().replaceWith<app::PairingScreenState>(context());

        const QString chosen = fixture->dir.filePath("chosen late");
        fixture->folderPicker.answer(chosen);

        QTRY_VERIFY(pick.isDone());
        QCOMPARE(pick.failure(), QString());
        QCOMPARE(fixture->preferences.string(kCustomFolderKey), std::optional<QString>(chosen));
        QVERIFY(!context().snackBars().isVisible());
    }

    void nothingIsShownOrRecordedForADashboardThatHasGone_data()
    {
        QTest::addColumn<bool>("whileShown");
        QTest::newRow("gone before the dialog") << false;
        QTest::newRow("gone while the dialog is shown") << true;
    }
    void nothingIsShownOrRecordedForADashboardThatHasGone()
    {
        QFETCH(bool, whileShown);
        // A QPointer, so the test can see when the dialog is deleted along with its dashboard.
        QPointer<app::StorageSetupDialog> shownDialog = &dialog();
        std::optional<BackgroundRun> run;
        if (whileShown) {
            run.emplace(dashboard->showStorageSetupDialog());
            QTRY_VERIFY(dialog().isVisible());
        }
        context().navigator().replaceWith<app::PairingScreenState>(context());
        if (!whileShown) {
            run.emplace(dashboard->showStorageSetupDialog());
            // Asking a dashboard that has gone to show its dialog displays nothing, yet the run
            // still ends without failure.
            QVERIFY(!shownDialog->isVisible());
        }

        QTRY_VERIFY(run->isDone());
        QCOMPARE(run->failure(), QString());
        QTRY_VERIFY(shownDialog.isNull());
        // Neither path closes the dialog through dismiss or confirm, so the setup is never
        // recorded.
        QCOMPARE(configured(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(StorageSetupTest)
#include "tst_storage_setup.moc"
