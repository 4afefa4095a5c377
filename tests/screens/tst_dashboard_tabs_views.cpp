#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/transfer_manager.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"
#include "tests/support/process_runs.h"
#include "tests/support/view_harness.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;
using testing_support::ViewHarness;

namespace {

const QString kUid = QStringLiteral("u1");
constexpr int kSurveysTab = 0;
constexpr int kLiveSyncTab = 1;
constexpr int kFeedbackTab = 3;

void phoneSim(AppFixture &fixture, const QStringList &arguments)
{
    const auto run = testing_support::runPhoneSim(fixture.cloudFolder.root(), arguments);
    if (run.exitCode != 0)
        qFatal("phone-sim %s failed: %s", qPrintable(arguments.first()), qPrintable(run.err));
}

QString writeFile(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The dashboard on a tab, fed as the frame feeds it: the paired account and the storage folder.
app::DashboardScreenState &openDashboard(AppFixture &fixture, int tab, const QString &pairedUid)
{
    app::AppContext &context = fixture.context();
    auto &dashboard = context.navigator().replaceWith<app::DashboardScreenState>(context, tab, false);
    const QString storage = await(context.storage().getMediaDirectory());
    dashboard.surveys()->setPairedUid(pairedUid);
    dashboard.surveys()->setStorageDirectory(storage);
    dashboard.liveSync()->setPairedUid(pairedUid);
    return dashboard;
}

}  // namespace

class DashboardTabsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void theSurveysTabShowsTheAccountsSurveys()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", "MH12AB1234", "--owner", "Ravi Kumar", "--photos",
                           "3", "--videos", "2", "--created", "2025-03-07T10:35:00Z"});
        phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", "DL3C9999", "--owner", "Sita Devi", "--photos", "12",
                           "--created", "2025-03-06T09:00:00Z"});
        phoneSim(fixture, {"visit", "--uid", kUid, "--owner", "Anil", "--created", "2025-03-05T08:00:00Z"});
        QVERIFY(QDir(await(fixture.context().storage().getMediaDirectory())).mkpath("MH12AB1234 - Ravi Kumar"));

        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, kSurveysTab, kUid);

        QTRY_VERIFY(harness.shows("MH12AB1234"));
        QTRY_VERIFY(harness.shows("PC पर सेव"));
        for (const char *text : {"गाड़ी नंबर या नाम से खोजें...", "Ravi Kumar", "3 फोटो", "2 वीडियो", "कुल: 5",
                                    "IND", "N/A", "Anil", "फ़ोल्डर खोलें (Open Folder)"})
            QVERIFY2(harness.shows(QString::fromUtf8(text)), text);
        harness.screenshot("surveys_tab");

        qobject_cast<app::TextFieldController *>(dashboard.surveys()->searchBox())->setText("zz");
        QTRY_VERIFY(harness.shows("कोई सर्वे नहीं मिला"));
        QVERIFY(harness.shows("कृपया गाड़ी नंबर या नाम दोबारा जांचें"));
        QVERIFY(!harness.shows("MH12AB1234"));
        harness.screenshot("surveys_none_found");
        QCOMPARE(harness.warnings(), QStringList());
    }

    void theSurveysTabExplainsWhyItShowsNone()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, kSurveysTab, QString());
        QTRY_VERIFY(harness.shows("No Account Paired"));
        QVERIFY(harness.shows("Please pair from mobile app by scanning QR code"));
        QVERIFY(!harness.shows("गाड़ी नंबर या नाम से खोजें..."));
        harness.screenshot("surveys_no_account");

        // Paired, but not signed in: the rules refuse the query.
        dashboard.surveys()->setPairedUid(kUid);
        QTRY_VERIFY(harness.shows("क्लाउड सिंक के लिए लॉगिन आवश्यक है"));
        QVERIFY(harness.shows("डेस्कटॉप पर Firebase लॉगिन सक्रिय नहीं है। मोबाइल ऐप में कंप्यूटर विवरण खोलकर "
                              "\"Sync Auth to PC\" दबाएं या नीचे दिए बटन से QR कोड स्कैन करें।"));
        QVERIFY(harness.shows("पुनः प्रयास करें (Retry)"));
        QVERIFY(harness.shows("QR कोड से पुनः कनेक्ट करें (Re-Pair)"));
        harness.screenshot("surveys_login_needed");
        QCOMPARE(harness.warnings(), QStringList());
    }

    void theLiveSyncTabShowsAnUploadInProgressAndTheSavedFile()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        QVERIFY(QDir().mkpath(fixture.dir.filePath("tmp")));  // where uploads are collected
        HttpServerService &server = fixture.context().server();
        server.setPairedUid(kUid);
        await(server.start());
        const QStringList lan{"--uid", kUid, "--host", "127.0.0.1", "--port", QString::number(server.serverPort())};

        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        QTRY_VERIFY(harness.shows("फ़ाइलें प्राप्त करने के लिए तैयार"));

        const QString photo = writeFile(fixture.dir.filePath("IMG_0001.jpg"), 2 * 1024 * 1024 + 300 * 1024);
        phoneSim(fixture, QStringList{"upload", photo, "--vehicle", "MH12AB1234", "--owner", "Ravi Kumar",
                                      "--survey", "S1"} + lan);
        // Two of its three chunks arrive; the upload stays open.
        const QString video = writeFile(fixture.dir.filePath("VID_0002.mp4"), 15 * 1024 * 1024);
        phoneSim(fixture, QStringList{"upload", video, "--vehicle", "MH12AB1234", "--owner", "Ravi Kumar",
                                      "--survey", "S1", "--stop-after", "2"} + lan);

        QTRY_VERIFY(harness.shows("फ़ाइल प्राप्त हो रही है: VID_0002.mp4"));
        QTRY_VERIFY(harness.shows("10.0 / 15.0 MB"));
        QTRY_VERIFY(harness.shows("हाल ही में सेव की गई फ़ाइलें (1)"));
        for (const char *text : {"67%", "सक्रिय ट्रांसफर / Active Transfers (1)", "66.7%", "10.0 / 15.0 MB",
                                    "हाल ही में सेव की गई फ़ाइलें (1)", "IMG_0001.jpg", "2.3 MB • Direct • MH12AB1234",
                                    "Saved"})
            QVERIFY2(harness.shows(QString::fromUtf8(text)), text);
        QVERIFY(!harness.shows("फ़ाइलें प्राप्त करने के लिए तैयार"));
        harness.screenshot("live_sync_tab");
        QCOMPARE(harness.warnings(), QStringList());
    }

    void theLiveSyncTabWithoutAccountOrTransfers()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, QString());
        QTRY_VERIFY(harness.shows("कंप्यूटर कनेक्ट नहीं है (Disconnected)"));
        for (const char *text : {"मीडिया प्राप्त करने के लिए मोबाइल ऐप से QR कोड स्कैन करें।",
                                    "फ़ाइलें प्राप्त करने के लिए तैयार",
                                    "मोबाइल से फोटो/वीडियो आते ही यहाँ लाइव प्रोग्रेस दिखाई देगी।"})
            QVERIFY2(harness.shows(QString::fromUtf8(text)), text);
        harness.screenshot("live_sync_not_connected");
        QCOMPARE(harness.warnings(), QStringList());
    }

    // Opening the dashboard made all four tabs in one turn of the event loop, which the upload server shares.
    void onlyTheShownTabIsMadeAtOnceAndTheOthersFollow()
    {
        AppFixture fixture;
        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, kSurveysTab, kUid);
        QVERIFY(harness.item("surveySearch"));
        QVERIFY(!harness.item("feedbackPage"));

        // Chosen while it is still being made: it shows once made.
        dashboard.tabController()->setIndex(kFeedbackTab);
        QTRY_VERIFY(harness.item("feedbackPage"));
        QTRY_VERIFY(harness.shows("सुझाव भेजें (Submit Suggestion)"));
        QTRY_VERIFY(harness.item("recentTransfers"));
        QTRY_VERIFY(harness.item("autostartSwitch"));
        QCOMPARE(harness.warnings(), QStringList());
    }

    void theLiveSyncTabIdleAfterASavedAndAFailedFile()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        transfers.startTransfer("IMG_0001.jpg", "t1", "cloud", "S1", 3 * 1024 * 1024);
        transfers.completeTransfer("t1", fixture.dir.filePath("IMG_0001.jpg"));
        transfers.startTransfer("VID_0002.mp4", "t2", "direct", "S1", 1024 * 1024, "MH12AB1234");
        transfers.failTransfer("t2", "disk full");

        QTRY_VERIFY(harness.shows("पिछली फ़ाइल: VID_0002.mp4 • तैयार"));
        for (const char *text : {"रेडी (Online)", "हाल ही में सेव की गई फ़ाइलें (2)", "Saved", "Failed",
                                    "3.0 MB • Cloud", "1.0 MB • Direct • MH12AB1234"})
            QTRY_VERIFY2(harness.shows(QString::fromUtf8(text)), text);
        harness.screenshot("live_sync_idle");
        QCOMPARE(harness.warnings(), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(DashboardTabsViewsTest)
#include "tst_dashboard_tabs_views.moc"
