/*
 * Renders the dashboard's tabs in a ViewHarness window over an AppFixture and checks what a user
 * would see: shown texts, item geometry, pixels of screenshots, and an empty warning list from the
 * harness at the end of each test. Data reaches the views by three paths: phone-sim runs that
 * write surveys or upload to the real server on a loopback port, direct TransferManager calls, or
 * properties set on the tab controllers. openDashboard must run after the harness exists, and it
 * feeds the surveys and live sync tabs their paired uid and storage folder. The helpers walk the
 * QQuickItem tree to find cards and texts by class name, visibility and position in the scene.
 */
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
#include <QFontMetricsF>
#include <QQuickItem>
#include <QtQuickTest/quicktest.h>
#include <QtTest>
#include <functional>

using testing_support::AppFixture;
using testing_support::await;
using testing_support::ViewHarness;

namespace {

const QString kUid = QStringLiteral("u1");
// Tab indices in the dashboard's order; tab 2 is not opened here.
constexpr int kSurveysTab = 0;
constexpr int kLiveSyncTab = 1;
constexpr int kFeedbackTab = 3;

// Runs the phone-sim tool against the fixture's local cloud folder. A nonzero exit ends the whole
// run with qFatal and the tool's error output.
void phoneSim(AppFixture &fixture, const QStringList &arguments)
{
    const auto run = testing_support::runPhoneSim(fixture.cloudFolder.root(), arguments);
    if (run.exitCode != 0)
        qFatal("phone-sim %s failed: %s", qPrintable(arguments.first()), qPrintable(run.err));
}

// QFile::resize sets the exact byte size without writing the contents. The path is returned so the
// call can sit inline in an argument list.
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
    // Opened without the storage setup dialog. The media directory is awaited before it is handed
    // to the tabs. The live sync tab gets only the uid, and an empty uid stands for an unpaired
    // PC.
    auto &dashboard = context.navigator().replaceWith<app::DashboardScreenState>(context, tab, false);
    const QString storage = await(context.storage().getMediaDirectory());
    dashboard.surveys()->setPairedUid(pairedUid);
    dashboard.surveys()->setStorageDirectory(storage);
    dashboard.liveSync()->setPairedUid(pairedUid);
    return dashboard;
}

// The items below root, in the order of the item tree, that match.
void collectItems(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches, QList<QQuickItem *> &found)
{
    for (QQuickItem *child : root->childItems()) {
        if (matches(child))
            found << child;
        collectItems(child, matches, found);
    }
}

QList<QQuickItem *> itemsOfType(ViewHarness &harness, const char *typeName)
{
    QList<QQuickItem *> found;
    collectItems(
        harness.window().contentItem(),
        [typeName](QQuickItem *item) { return QString::fromLatin1(item->metaObject()->className()).startsWith(typeName); },
        found);
    return found;
}

QQuickItem *itemShowing(ViewHarness &harness, const QString &text)
{
    QList<QQuickItem *> found;
    collectItems(
        harness.window().contentItem(),
        [&text](QQuickItem *item) { return item->isVisible() && item->property("text").toString() == text; }, found);
    // Only visible items with exactly this text count. value(0) returns nullptr when none is
    // found.
    return found.value(0);
}

// The item's rectangle in the window.
QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Turns the mouse wheel over the window at pos, one notch at a time, as a user scrolls down.
void wheelDown(QQuickWindow &window, QPointF pos, int notches)
{
    // Static, so timestamps keep rising across calls, and a later scroll never sends times that go
    // back.
    static ulong timestamp = 1000;
    for (int i = 0; i < notches; ++i) {
        // An angle delta of -120 is one wheel notch downward. The pixel delta is empty, so the
        // view scrolls by angle, as with a real wheel.
        QWheelEvent wheel(pos, window.mapToGlobal(pos), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // The view reads the pace of the notches from their times, as a real wheel's events carry them.
        timestamp += 40;
        wheel.setTimestamp(timestamp);
        QGuiApplication::sendEvent(&window, &wheel);
    }
}

// The recent list's cards in its view (the list keeps others out of sight for reuse).
QList<QQuickItem *> shownRecentCards(ViewHarness &harness, QQuickItem *list)
{
    QList<QQuickItem *> shown;
    // A card counts as shown only if it is visible and overlaps the list's rectangle in the scene.
    for (QQuickItem *card : itemsOfType(harness, "RecentTransferCard"))
        if (card->isVisible() && sceneRect(card).intersects(sceneRect(list)))
            shown << card;
    return shown;
}

}  // namespace

class DashboardTabsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void theSurveysTabShowsTheAccountsSurveys()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        // The first survey has 3 photos and 2 videos, so its card totals 5. The third has no
        // vehicle and must show N/A.
        phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", "MH12AB1234", "--owner", "Ravi Kumar", "--photos",
                           "3", "--videos", "2", "--created", "2025-03-07T10:35:00Z"});
        phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", "DL3C9999", "--owner", "Sita Devi", "--photos", "12",
                           "--created", "2025-03-06T09:00:00Z"});
        phoneSim(fixture, {"visit", "--uid", kUid, "--owner", "Anil", "--created", "2025-03-05T08:00:00Z"});
        // Makes a folder named "vehicle - owner" in the media folder for the first survey only,
        // and the test then expects a saved-on-PC label.
        QVERIFY(QDir(await(fixture.context().storage().getMediaDirectory())).mkpath("MH12AB1234 - Ravi Kumar"));

        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, kSurveysTab, kUid);

        QTRY_VERIFY(harness.shows("MH12AB1234"));
        QTRY_VERIFY(harness.shows("PC पर सेव"));
        for (const char *text : {"गाड़ी नंबर या नाम से खोजें...", "Ravi Kumar", "3 फोटो", "2 वीडियो", "कुल: 5",
                                    "IND", "N/A", "Anil", "फ़ोल्डर खोलें (Open Folder)"})
            QVERIFY2(harness.shows(QString::fromUtf8(text)), text);
        harness.screenshot("surveys_tab");

        // A search for "zz" matches no plate or name, so the empty-result heading and hint appear
        // and the plates go away.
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
        // With an empty uid, the surveys tab shows the unpaired message and no search box.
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
        // The uid is set before start, so uploads from phone-sim carrying u1 are accepted on the
        // port given in lan.
        await(server.start());
        const QStringList lan{"--uid", kUid, "--host", "127.0.0.1", "--port", QString::number(server.serverPort())};

        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        QTRY_VERIFY(harness.shows("फ़ाइलें प्राप्त करने के लिए तैयार"));

        // The photo is 2 MiB plus 300 KiB, 2,411,520 bytes; shown in MB with one decimal, it reads
        // as 2.3 MB.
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
        // With no uid and no transfers, the tab shows both the disconnected badge and the idle
        // ready text.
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
        // harness.item finds items by name: the surveys page is made at once, and the feedback
        // page does not exist yet.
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
        // Arguments are name, id, kind, survey, size and an optional vehicle. The cloud file has
        // no vehicle, so its line ends at the kind. The failed direct file still counts among the
        // two recent files.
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

    // Cards are reused as the list scrolls: one that had the pointer must not keep its tint elsewhere.
    void aRecentCardLosesItsHoverTintWhenTheWheelScrollsItAway()
    {
        // Hover and wheel tests need an exposed window with a real pointer, so they are skipped
        // without a display.
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        ViewHarness harness(fixture.context());
        auto &dashboard = openDashboard(fixture, kLiveSyncTab, kUid);
        // Forty finished transfers, named IMG_0001 to IMG_0040. Three calls to showMoreRecent let
        // the list reach the newest name.
        for (int i = 1; i <= 40; ++i) {
            const QString id = QString("t%1").arg(i);
            transfers.startTransfer(QString("IMG_%1.jpg").arg(i, 4, 10, QChar('0')), id, "direct", "S1", 1024 * 1024);
            transfers.completeTransfer(id, fixture.dir.filePath(id));
        }
        dashboard.liveSync()->showMoreRecent();
        dashboard.liveSync()->showMoreRecent();
        dashboard.liveSync()->showMoreRecent();
        QTRY_VERIFY(harness.shows("IMG_0040.jpg"));
        QQuickItem *list = harness.item("recentTransfers");
        QVERIFY(list);

        QVERIFY(QTest::qWaitForWindowExposed(&harness.window()));
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        const QList<QQuickItem *> firstCards = shownRecentCards(harness, list);
        // More than four cards are needed, so that the fourth has cards on both sides to scroll
        // past the pointer.
        QVERIFY(firstCards.size() > 4);
        const QPointF pointer = sceneRect(firstCards.at(3)).center();
        QTest::mouseMove(&harness.window(), pointer.toPoint());
        // Any colour other than plain white counts as a hover tint.
        const QColor plain("#FFFFFF");
        auto tinted = [&](QQuickItem *card) { return card->property("color").value<QColor>() != plain; };
        auto cardUnderPointer = [&]() -> QQuickItem * {
            for (QQuickItem *card : shownRecentCards(harness, list))
                if (sceneRect(card).contains(pointer))
                    return card;
            return nullptr;
        };
        QTRY_VERIFY(cardUnderPointer());
        // On failure, the message names the card under the pointer by its fileName.
        QTRY_VERIFY2(tinted(cardUnderPointer()), qPrintable(cardUnderPointer()->property("fileName").toString()));

        const qreal top = list->property("contentY").toReal();
        wheelDown(harness.window(), pointer, 3);
        // Several cards went by the pointer, and some came back into view as others.
        QTRY_VERIFY(list->property("contentY").toReal() > top + 300 && !list->property("moving").toBool());
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        harness.screenshot("live_sync_scrolled_by_wheel");
        // After the scroll, every shown card that is not under the pointer must be plain; a reused
        // card that kept its old hover would fail here.
        for (QQuickItem *card : shownRecentCards(harness, list))
            if (!sceneRect(card).contains(pointer))
                QVERIFY2(!tinted(card), qPrintable(card->property("fileName").toString()));
        QCOMPARE(harness.warnings(), QStringList());
    }

    // A saved file's name is a link; its underline must leave the underscores readable.
    void theLinkUnderlineLeavesUnderscoresVisible()
    {
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        transfers.startTransfer("IMG_rear.jpg", "t1", "direct", "S1", 1024 * 1024);
        transfers.completeTransfer("t1", fixture.dir.filePath("IMG_rear.jpg"));
        QTRY_VERIFY(harness.shows("IMG_rear.jpg"));
        QQuickItem *title = itemShowing(harness, "IMG_rear.jpg");
        QVERIFY(title);
        const QString path = harness.screenshot("live_sync_link_underscore");
        const QImage shot(path);
        // The screenshot is in device pixels, so scene coordinates are scaled by this ratio.
        const qreal ratio = harness.window().effectiveDevicePixelRatio();

        // The columns of the underscore, away from its ends.
        const QFontMetricsF metrics(title->property("font").value<QFont>());
        const QRectF titleRect = sceneRect(title);
        // From one pixel past the end of "IMG" to one pixel before the end of "IMG_": only the
        // underscore's columns. For example, with x 10, an advance of 20 and a ratio of 2, from is
        // ceil(31 × 2) = 62.
        const int from = qCeil((titleRect.x() + metrics.horizontalAdvance("IMG") + 1) * ratio);
        const int to = qFloor((titleRect.x() + metrics.horizontalAdvance("IMG_") - 1) * ratio);
        QVERIFY(to > from);
        // Rows with ink of the link's colour there, from the text's top to a few pixels below it: the underscore
        // and the underline must be two bands with background between them.
        auto inked = [&](int y) {
            for (int x = from; x <= to; ++x) {
                const QColor pixel = shot.pixelColor(x, y);
                // Link ink is taken as a blue channel more than 60 above red; plain text and the
                // background fall below that.
                if (pixel.blue() - pixel.red() > 60)
                    return true;
            }
            return false;
        };
        int bands = 0;
        bool inBand = false;
        // Counts rising edges of inked rows from the text's top to 6 pixels below its bottom; two
        // bands mean the underscore and the underline are separate.
        for (int y = qFloor(titleRect.top() * ratio); y < qCeil((titleRect.bottom() + 6) * ratio); ++y) {
            const bool ink = inked(y);
            if (ink && !inBand)
                ++bands;
            inBand = ink;
        }
        QCOMPARE(bands, 2);
        QCOMPARE(harness.warnings(), QStringList());
    }

    // Retry and Re-Pair stand centred under the centred text, side by side or one over the other.
    void theErrorViewCentresItsButtons_data()
    {
        QTest::addColumn<int>("width");
        // The narrow row uses the harness's default width, where the buttons are expected to
        // stack; 900 leaves room for them side by side.
        QTest::newRow("narrow: one over the other") << ViewHarness::kWindowSize.width();
        QTest::newRow("wide: side by side") << 900;
    }
    void theErrorViewCentresItsButtons()
    {
        QFETCH(int, width);
        AppFixture fixture;
        ViewHarness harness(fixture.context(), QSize(width, ViewHarness::kWindowSize.height()));
        openDashboard(fixture, kSurveysTab, kUid);  // not signed in: the rules refuse the query
        QTRY_VERIFY(harness.shows("QR कोड से पुनः कनेक्ट करें (Re-Pair)"));
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        const QRectF retry = sceneRect(itemShowing(harness, "पुनः प्रयास करें (Retry)"));
        const QRectF rePair = sceneRect(itemShowing(harness, "QR कोड से पुनः कनेक्ट करें (Re-Pair)"));
        const QRectF title = sceneRect(itemShowing(harness, "क्लाउड सिंक के लिए लॉगिन आवश्यक है"));
        const qreal centre = title.center().x();
        harness.screenshot(QString("surveys_error_buttons_%1").arg(width));
        // Equal tops mean side by side: Retry must be left of Re-Pair, with the pair's midpoint
        // within 1 px of the title's centre. Otherwise each button is centred alone, with Retry
        // above.
        if (retry.top() == rePair.top()) {
            QVERIFY(retry.right() <= rePair.left());
            QVERIFY2(qAbs((retry.left() + rePair.right()) / 2 - centre) <= 1, "the pair is off centre");
        } else {
            QVERIFY(retry.bottom() <= rePair.top());
            QVERIFY2(qAbs(retry.center().x() - centre) <= 1, "Retry is off centre");
            QVERIFY2(qAbs(rePair.center().x() - centre) <= 1, "Re-Pair is off centre");
        }
        QCOMPARE(harness.warnings(), QStringList());
    }

    // A survey that arrives while the list is shown may get a card that showed a shorter plate: its plate must
    // grow to the new number at once.
    void aSurveyAddedLiveShowsItsWholePlate()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        // Plates MH1 to MH12, dated March 1 to 12, so MH12 is the newest and shows first.
        for (int i = 1; i <= 12; ++i)
            phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", QString("MH%1").arg(i), "--owner", "Ravi",
                               "--created", QString("2025-03-%1T10:00:00Z").arg(i, 2, 10, QChar('0'))});
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kSurveysTab, kUid);
        QTRY_VERIFY(harness.shows("MH12"));
        QQuickItem *list = harness.item("surveyList");
        QVERIFY(list);
        // Down to the end and back: cards that scrolled out wait for reuse.
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        QTRY_VERIFY(harness.shows("MH1"));
        QMetaObject::invokeMethod(list, "positionViewAtBeginning");
        QTRY_VERIFY(harness.shows("MH12"));
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));

        // A longer plate, dated later than all the others, arrives while the list is shown and is
        // placed at its top.
        phoneSim(fixture, {"visit", "--uid", kUid, "--vehicle", "MH12AB12345", "--owner", "Sita",
                           "--created", "2025-04-01T10:00:00Z"});
        QTRY_VERIFY(harness.shows("MH12AB12345"));
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        harness.screenshot("surveys_added_live");
        for (const QString plate : {"MH12AB12345", "MH12", "MH11"}) {
            QQuickItem *text = itemShowing(harness, plate);
            QVERIFY2(text, qPrintable(plate));
            // The plate box is the text's grandparent and clips, so a box that is too narrow would
            // cut the plate. The text's implicit width must end within the box's width plus 0.5
            // px.
            QQuickItem *plateBox = text->parentItem()->parentItem();
            QVERIFY(plateBox->clip());
            const qreal textEnd = text->mapToItem(plateBox, QPointF(text->implicitWidth(), 0)).x();
            QVERIFY2(textEnd <= plateBox->width() + 0.5,
                     qPrintable(QString("%1 ends at %2 of %3").arg(plate).arg(textEnd).arg(plateBox->width())));
        }
        QCOMPARE(harness.warnings(), QStringList());
    }

    // Transfers come and go in a burst, as a catch-up runs them: the list stays at its top, the status card whole.
    void aBurstOfTransfersLeavesTheListAtItsTop()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        QTRY_VERIFY(harness.shows("फ़ाइलें प्राप्त करने के लिए तैयार"));
        QQuickItem *list = harness.item("recentTransfers");
        QVERIFY(list);
        // Uploads four at a time, as the phone sends them: each that ends makes room for the next. The status
        // card and the running transfers above the recent list change height as they come and go; events come
        // faster than frames, as in a burst.
        constexpr qint64 kSize = 6 * 1024 * 1024;
        QStringList running;
        for (int n = 1; n <= 18; ++n) {
            const QString id = QString("t%1").arg(n);
            transfers.startTransfer(QString("IMG_%1.jpg").arg(n), id, n % 3 ? "direct" : "cloud", "S1", kSize,
                                    "MH12AB1234");
            running << id;
            for (int step = 1; step <= 3; ++step) {
                for (const QString &each : running)
                    transfers.setTransferredBytes(each, kSize, kSize * step / 4);
                QCoreApplication::processEvents();
            }
            // With four running, the oldest finishes. That keeps three running into the next
            // round, and the three left are finished after the loop.
            if (running.size() == 4)
                transfers.completeTransfer(running.takeFirst(), fixture.dir.filePath(id));
            QCoreApplication::processEvents();
        }
        for (const QString &each : running)
            transfers.completeTransfer(each, fixture.dir.filePath(each));
        QTRY_VERIFY(harness.shows("हाल ही में सेव की गई फ़ाइलें (18)"));
        QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        harness.screenshot("live_sync_after_burst");
        // contentY equal to originY means the list is still at its top after the burst.
        QCOMPARE(list->property("contentY").toReal(), list->property("originY").toReal());
        QQuickItem *title = itemShowing(harness, "मीडिया की प्रतीक्षा में (फ़ाइलें प्राप्त करने के लिए तैयार)");
        QVERIFY(title);
        // The status card's heading must start below the list's top edge, so it has not been
        // pushed up out of view.
        QVERIFY(sceneRect(title).top() > sceneRect(list).top());
        QCOMPARE(harness.warnings(), QStringList());
    }

    // A catch-up runs many transfers at once; the user scrolls through them while they progress and end. Only
    // the cards in view are built, and the list of running transfers follows the page without a binding loop.
    void scrollingThroughACatchUpShowsItsCardsWithoutABindingLoop()
    {
        AppFixture fixture;
        TransferManager &transfers = fixture.context().transfers();
        ViewHarness harness(fixture.context());
        openDashboard(fixture, kLiveSyncTab, kUid);
        QQuickItem *list = harness.item("recentTransfers");
        QVERIFY(list);
        // Names in two scripts and downloads without a size yet: cards of slightly different heights.
        constexpr qint64 kSize = 6 * 1024 * 1024;
        const QStringList names{"IMG_%1.jpg", "फोटो_%1.jpg", "VID_%1.mp4", "गाड़ी_%1_पीछे.jpg"};
        constexpr int kCount = 80;
        // One finished transfer before the burst, so the final saved count is kCount + 1 = 81.
        transfers.startTransfer("IMG_0.jpg", "t0", "direct", "S1", kSize);
        transfers.completeTransfer("t0", fixture.dir.filePath("t0"));
        for (int i = 1; i <= kCount; ++i)
            transfers.startTransfer(names[(i * 7 / 3) % 4].arg(i), QString("t%1").arg(i), i % 2 ? "cloud" : "direct",
                                    "S1", i % 5 ? kSize : 0, "MH12AB1234");
        QTRY_VERIFY(harness.shows(QString("सक्रिय ट्रांसफर / Active Transfers (%1)").arg(kCount)));

        auto scrollTo = [&](qreal offset) {
            list->setProperty("contentY", list->property("originY").toReal() + offset);
        };
        // About 114 steps of 53 px. At each step, every third transfer moves to offset%100
        // percent, and polish must finish before the next step.
        for (int offset = 0; offset < 6000; offset += 53) {
            scrollTo(offset);
            for (int i = 1; i <= kCount; i += 3)
                transfers.setTransferredBytes(QString("t%1").arg(i), kSize, kSize * (offset % 100) / 100);
            QCoreApplication::processEvents();
            QVERIFY(QQuickTest::qWaitForPolish(&harness.window()));
        }
        // In the middle of the running transfers: the middle of the view shows one of their cards.
        scrollTo(2000);
        const QPointF middle = sceneRect(list).center();
        QTRY_VERIFY([&] {
            for (QQuickItem *card : itemsOfType(harness, "ActiveTransferCard"))
                if (card->isVisible() && sceneRect(card).contains(middle))
                    return true;
            return false;
        }());
        harness.screenshot("live_sync_catch_up_scrolled");

        for (int i = 1; i <= kCount; ++i) {
            transfers.completeTransfer(QString("t%1").arg(i), fixture.dir.filePath(QString("t%1").arg(i)));
            // Every seventh completion also scrolls, to i*20 px, so cards are rebuilt while the
            // running list shrinks.
            if (i % 7 == 0)
                scrollTo(i * 20);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(harness.shows(QString("हाल ही में सेव की गई फ़ाइलें (%1)").arg(kCount + 1)));
        QCOMPARE(harness.warnings(), QStringList());
    }
};

// A main that sets up the display the harness and screenshots need; the display-only tests skip
// themselves without one.
MORVANTIS_DISPLAY_TEST_MAIN(DashboardTabsViewsTest)
#include "tst_dashboard_tabs_views.moc"
