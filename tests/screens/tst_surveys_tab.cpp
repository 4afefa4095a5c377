/*
 * Tests the surveys tab: how it queries the signed-in account's visits, fills its list model,
 * narrows it by search text, and picks its view and texts for no account, loading, list, empty and
 * error. Each test builds an AppFixture and writes visits either through the phone-sim process or
 * directly with the admin database client. The tab is then built through TabUnderTest, so a
 * QAbstractItemModelTester checks every model change. Results arrive asynchronously, hence the
 * QTRY_ waits. Spies on modelReset, rowsInserted and rowsMoved show that live updates are applied
 * row by row, not by resetting the model. The time zone is fixed once in initTestCase because the
 * created text is shown in local time.
 */
#include "app/core/app_context.h"
#include "app/core/preference_keys.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/surveys_tab.h"
#include "app/core/services/storage_settings_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/event_waits.h"
#include "tests/support/process_runs.h"
#include "tests/support/property_notifications.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>
#include <ctime>

using app::SurveyListModel;
using app::SurveysTab;
using cloud::Map;
using testing_support::AppFixture;
using testing_support::await;

namespace {

// Account id that addVisit and putVisit file visits under, and that most tests sign in with.
const QString kUid = QStringLiteral("u1");

// A surveys tab with its search box, its model checked on every change.
struct TabUnderTest {
    // Members are initialized in declaration order, so tab exists before its search box and model
    // are taken. The tester watches from construction on and fails the test on any inconsistent
    // model change.
    explicit TabUnderTest(AppFixture &fixture)
        : tab(fixture.context()), searchBox(*tab.searchBox()),
          tester(&tab.model(), QAbstractItemModelTester::FailureReportingMode::QtTest)
    {
    }

    SurveysTab tab;
    app::TextFieldController &searchBox;
    QAbstractItemModelTester tester;
};

// Runs phone-sim "visit" for kUid against the fixture's cloud folder with the extra arguments. A
// non-zero exit aborts the whole run with qFatal and prints phone-sim's error output. The standard
// output is returned, and one test uses it as the new visit's id.
QString addVisit(AppFixture &fixture, const QStringList &arguments)
{
    const auto run = testing_support::runPhoneSim(fixture.cloudFolder.root(),
                                                  QStringList{"visit", "--uid", kUid} + arguments);
    if (run.exitCode != 0)
        qFatal("phone-sim visit failed: %s", qPrintable(run.err));
    return run.out;
}

// Writes a visit document directly through the admin client. userId defaults to kUid, so a visit
// of another account is made by passing its own userId.
void putVisit(AppFixture &fixture, const QString &id, Map fields)
{
    if (!fields.contains("userId"))
        fields.insert("userId", kUid);
    await(fixture.admin.database().setDocument("visits/" + id, fields));
}

// Collects one role's value as text for every row, in row order, for comparing whole columns at
// once.
QStringList column(const SurveyListModel &model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.data(model.index(row), role).toString();
    return values;
}

// Gives -1 when the survey is not listed, which the tests use to prove a visit was left out.
int rowOf(const SurveyListModel &model, const QString &surveyId)
{
    return int(column(model, SurveyListModel::SurveyIdRole).indexOf(surveyId));
}

QVariant valueOf(const SurveyListModel &model, const QString &surveyId, int role)
{
    return model.data(model.index(rowOf(model, surveyId)), role);
}

// Parses an ISO 8601 text into a cloud timestamp; the trailing Z in every caller makes it UTC.
cloud::Timestamp at(const char *isoTime)
{
    return cloud::Timestamp::fromDateTime(QDateTime::fromString(QString::fromLatin1(isoTime), Qt::ISODate));
}

}  // namespace

class SurveysTabTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local time of the surveyors' offices: the created text is in local time.
        qputenv("TZ", "Asia/Kolkata");
        // Makes the C runtime re-read TZ after it was changed with qputenv.
        tzset();
    }

    // Without a signed-in or paired account, the tab stays on "noAccount" and starts no listener,
    // even after a storage folder and search text are given.
    void withoutAnAccountNoQueryIsMade()
    {
        AppFixture fixture;
        TabUnderTest t(fixture);
        QCOMPARE(t.tab.view(), QStringLiteral("noAccount"));
        QVERIFY(!t.tab.isListening());

        t.tab.setStorageDirectory(fixture.documentsFolder());
        t.searchBox.setText("mh");
        QTRY_COMPARE(t.tab.searchQuery(), QStringLiteral("mh"));  // the edit has been taken
        QCOMPARE(t.tab.view(), QStringLiteral("noAccount"));
        QVERIFY(!t.tab.isListening());
    }

    // The query is the typed text trimmed at both ends, no-break space included, and lower-cased.
    // It is matched as one substring against the plate and the owner, so "12 ab" matches nothing:
    // the plate has no blank in it.
    void searchNarrowsTheList_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("plates");

        const QStringList all{"DL3C9999", "MH12AB1234"};
        QTest::newRow("blanks only") << "  \t " << "" << all;
        QTest::newRow("vehicle, lower case") << "mh12" << "mh12" << QStringList{"MH12AB1234"};
        QTest::newRow("owner") << "ravi" << "ravi" << QStringList{"MH12AB1234"};
        QTest::newRow("trimmed and lowered") << "\u00a0 RAVI K " << "ravi k" << QStringList{"MH12AB1234"};
        QTest::newRow("blanks count") << "12 ab" << "12 ab" << QStringList{};
        QTest::newRow("owner of another") << "sita" << "sita" << QStringList{"DL3C9999"};
    }

    // Two visits are written before the tab is built. The later-created one is listed first, which
    // the full-list column shows.
    void searchNarrowsTheList()
    {
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QFETCH(QStringList, plates);

        AppFixture fixture;
        fixture.signIn(kUid);
        addVisit(fixture, {"--vehicle", "MH12AB1234", "--owner", "Ravi Kumar", "--created", "2025-03-01T10:00:00Z"});
        // The lower-case vehicle is listed upper-cased, and being created a day later it heads the
        // list.
        addVisit(fixture, {"--vehicle", "dl3c9999", "--owner", "Sita Devi", "--created", "2025-03-02T10:00:00Z"});
        TabUnderTest t(fixture);
        QTRY_COMPARE(t.tab.view(), QStringLiteral("list"));

        QSignalSpy resets(&t.tab.model(), &QAbstractItemModel::modelReset);
        // The view re-reads what signalled: each property signals when it moved, and only then.
        testing_support::PropertyNotifications notifications(t.tab);
        t.searchBox.setText(typed);
        QCOMPARE(notifications.look(), QStringList());
        QCOMPARE(t.tab.searchQuery(), query);
        QCOMPARE(column(t.tab.model(), SurveyListModel::PlateRole), plates);
        QCOMPARE(t.tab.view(), QString::fromLatin1(plates.isEmpty() ? "empty" : "list"));
        if (plates.isEmpty()) {
            QCOMPARE(t.tab.emptyTitle(), QStringLiteral("कोई सर्वे नहीं मिला"));
            QCOMPARE(t.tab.emptyLine(), QStringLiteral("कृपया गाड़ी नंबर या नाम दोबारा जांचें"));
        }
        // Narrowing the list must never reset the model.
        QCOMPARE(resets.count(), 0);

        // The search filters the result it has: no new query, no loading in between.
        QCOMPARE(t.tab.isListening(), true);
        // Clearing empties both the box and the query and brings back both rows in their original
        // order.
        t.tab.clearSearch();
        QCOMPARE(notifications.look(), QStringList());
        QCOMPARE(t.searchBox.text(), QString());
        QCOMPARE(t.tab.searchQuery(), QString());
        QCOMPARE(column(t.tab.model(), SurveyListModel::PlateRole), (QStringList{"DL3C9999", "MH12AB1234"}));
    }

    // With no visits, the tab goes from loading to empty. Blank search text leaves the query
    // empty, so the texts are those for having no surveys at all, not those for a search without a
    // match.
    void blanksOnlyOverNoSurveysShowsTheNotSearchingTexts()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        TabUnderTest t(fixture);
        QCOMPARE(t.tab.view(), QStringLiteral("loading"));
        QTRY_COMPARE(t.tab.view(), QStringLiteral("empty"));
        t.searchBox.setText("   ");
        QCOMPARE(t.tab.searchQuery(), QString());
        QCOMPARE(t.tab.emptyTitle(), QStringLiteral("अभी तक कोई सर्वे नहीं है"));
        QCOMPARE(t.tab.emptyLine(), QStringLiteral("मोबाइल ऐप से नया सर्वे शुरू करें, वो यहाँ तुरंत दिखाई देगा।"));
    }

    // 101 visits are written one minute apart; s000 is the oldest and the only one with plate
    // OLD0001.
    void onlyTheNewestHundredAreListedAndSearched()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        const QDateTime first = QDateTime::fromString("2025-01-01T00:00:00Z", Qt::ISODate);
        for (int i = 0; i < 101; ++i) {
            // Ids are zero-padded to three digits, s000 to s100.
            putVisit(fixture, QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')),
                     Map{{"vehicleNumber", i == 0 ? QStringLiteral("OLD0001") : QStringLiteral("NEW%1").arg(i)},
                         {"createdAt", cloud::Timestamp::fromDateTime(first.addSecs(60 * i))}});
        }
        // Another account's survey is never listed.
        putVisit(fixture, "other", Map{{"userId", "u2"}, {"vehicleNumber", "NEW999"}, {"createdAt", at("2026-01-01T00:00:00Z")}});

        TabUnderTest t(fixture);
        // Rows s100 down to s001 make kQueryLimit rows, so only s000 is dropped. Searching for its
        // plate then finds nothing, because the search filters only the rows already loaded.
        QTRY_COMPARE(t.tab.model().rowCount(), SurveysTab::kQueryLimit);
        QCOMPARE(column(t.tab.model(), SurveyListModel::SurveyIdRole).first(), QStringLiteral("s100"));
        QCOMPARE(column(t.tab.model(), SurveyListModel::SurveyIdRole).last(), QStringLiteral("s001"));
        QCOMPARE(rowOf(t.tab.model(), "other"), -1);
        t.searchBox.setText("old0001");
        QCOMPARE(t.tab.view(), QStringLiteral("empty"));
    }

    // Each row gives the plate, owner, created text, and the photo, video and total counts
    // expected for one stored visit. A missing vehicle shows "N/A", while an empty one stays
    // empty. A null or text createdAt gives an empty created text, and missing counts read as 0.
    // Without a total, the total is photos plus videos: 3+0=3, 0+4=4, 1+1=2.
    void cardsShowTheirDocuments_data()
    {
        QTest::addColumn<QString>("surveyId");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("created");
        QTest::addColumn<QList<qint64>>("counts");  // photos, videos, total

        // 10:35 UTC is 16:05 in India (UTC+5:30), shown as 04:05 PM. The plate is upper-cased and
        // the owner trimmed of its no-break space.
        QTest::newRow("full") << "full" << "MH 12 AB 1234" << "Ravi Kumar" << "07 Mar 2025, 04:05 PM"
                              << QList<qint64>{3, 2, 10};
        QTest::newRow("no vehicle number") << "noVehicle" << "N/A" << "Ravi" << "01 Mar 2025, 05:30 AM"
                                           << QList<qint64>{3, 0, 3};
        QTest::newRow("empty vehicle number") << "emptyVehicle" << "" << "" << "01 Mar 2025, 05:30 AM"
                                              << QList<qint64>{0, 0, 0};
        QTest::newRow("nulls") << "nulls" << "N/A" << "" << "" << QList<qint64>{0, 4, 4};
        QTest::newRow("created as text") << "textTime" << "KA01" << "" << "" << QList<qint64>{1, 1, 2};
        // 18:35 UTC on 31 December is 00:05 local on 1 January, shown with the 12-hour clock as
        // 12:05 AM.
        QTest::newRow("midnight hour") << "midnight" << "KA02" << "" << "01 Jan 2025, 12:05 AM"
                                       << QList<qint64>{0, 0, 0};
    }

    void cardsShowTheirDocuments()
    {
        QFETCH(QString, surveyId);
        QFETCH(QString, plate);
        QFETCH(QString, owner);
        QFETCH(QString, created);
        QFETCH(QList<qint64>, counts);

        AppFixture fixture;
        fixture.signIn(kUid);
        const cloud::Timestamp march = at("2025-03-01T00:00:00Z");
        // 16:05 in India.
        addVisit(fixture, {"--id", "full", "--vehicle", "mh 12 ab 1234", "--owner", " Ravi Kumar\u00a0", "--photos",
                           "3", "--videos", "2", "--total", "10", "--created", "2025-03-07T10:35:00Z"});
        // Midnight UTC on 1 March is 05:30 AM local, the created text of the next two rows.
        putVisit(fixture, "noVehicle", Map{{"ownerName", "Ravi"}, {"photoCount", 3}, {"createdAt", march}});
        putVisit(fixture, "emptyVehicle", Map{{"vehicleNumber", ""}, {"createdAt", march}});
        putVisit(fixture, "nulls", Map{{"vehicleNumber", nullptr}, {"ownerName", nullptr}, {"photoCount", nullptr},
                                       {"videoCount", 4}, {"totalMediaCount", nullptr}, {"createdAt", nullptr}});
        putVisit(fixture, "textTime", Map{{"vehicleNumber", "ka01"}, {"photoCount", 1}, {"videoCount", 1},
                                          {"createdAt", "2025-03-07T10:35:00Z"}});
        putVisit(fixture, "midnight", Map{{"vehicleNumber", "KA02"}, {"createdAt", at("2024-12-31T18:35:00Z")}});
        // Ordered by the creation time, the database leaves out a survey that has none.
        putVisit(fixture, "noTime", Map{{"vehicleNumber", "KA03"}});

        TabUnderTest t(fixture);
        // Six of the seven visits are listed: "nulls" with a null createdAt is kept, while
        // "noTime" without the field drops out.
        QTRY_COMPARE(t.tab.model().rowCount(), 6);
        const SurveyListModel &model = t.tab.model();
        QCOMPARE(rowOf(model, "noTime"), -1);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::PlateRole).toString(), plate);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::OwnerRole).toString(), owner);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::CreatedRole).toString(), created);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::PhotoCountRole).toLongLong(), counts[0]);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::VideoCountRole).toLongLong(), counts[1]);
        QCOMPARE(valueOf(model, surveyId, SurveyListModel::TotalCountRole).toLongLong(), counts[2]);
    }

    // A survey shows as saved only after a storage folder is set and its rule-named folder exists
    // there.
    void theSavedBadgeNeedsTheStorageFolderAndFollowsOpenFolder()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        const QString storage = await(fixture.context().storage().getMediaDirectory());
        // The upload server filed a survey without vehicle number under its owner's name.
        QVERIFY(QDir(storage).mkpath("Ravi"));
        putVisit(fixture, "filed", Map{{"ownerName", "Ravi"}, {"createdAt", at("2025-03-02T00:00:00Z")}});
        putVisit(fixture, "new", Map{{"vehicleNumber", "mh12 ab"}, {"ownerName", "Sita"},
                                     {"createdAt", at("2025-03-01T00:00:00Z")}});

        TabUnderTest t(fixture);
        QTRY_COMPARE(t.tab.model().rowCount(), 2);
        // Pending queued work runs first, so the false that follows is the tab's answer and not a
        // check still waiting to run.
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(valueOf(t.tab.model(), "filed", SurveyListModel::SavedRole).toBool(), false);

        t.tab.setStorageDirectory(storage);
        QTRY_COMPARE(valueOf(t.tab.model(), "filed", SurveyListModel::SavedRole).toBool(), true);
        QCOMPARE(valueOf(t.tab.model(), "new", SurveyListModel::SavedRole).toBool(), false);

        // openFolder makes the rule folder for the vehicle and owner (vehicle upper-cased, " - "
        // between them). It launches xdg-open once with that path, and the badge turns true.
        t.tab.openFolder(rowOf(t.tab.model(), "new"));
        QTRY_COMPARE(valueOf(t.tab.model(), "new", SurveyListModel::SavedRole).toBool(), true);
        const QString folder = QDir(storage).filePath("MH12 AB - Sita");
        QVERIFY(QFileInfo(folder).isDir());
        QCOMPARE(fixture.launcher.launches.size(), 1);
        QCOMPARE(fixture.launcher.launches[0].program, QStringLiteral("xdg-open"));
        QCOMPARE(fixture.launcher.launches[0].arguments, QStringList{folder});
    }

    // The paired id is stored, but the account client is not signed in. The tab shows the error
    // view with loginNeeded, and rePair must leave the stored id in place.
    void aRulesRejectionAsksForLoginAndRePairKeepsTheAccount()
    {
        AppFixture fixture;
        fixture.preferences.setString(app::kPrefPairedUid, kUid);
        addVisit(fixture, {"--vehicle", "MH12AB1234"});
        app::Navigator &navigator = fixture.context().navigator();
        auto &dashboard = navigator.replaceWith<app::DashboardScreenState>(fixture.context(), 0, false);
        SurveysTab &tab = *dashboard.surveys();

        // Paired, but the account client is not signed in: the rules refuse the query.
        tab.setPairedUid(kUid);
        QTRY_COMPARE(tab.view(), QStringLiteral("error"));
        QVERIFY(tab.loginNeeded());
        QCOMPARE(tab.errorTitle(), QStringLiteral("क्लाउड सिंक के लिए लॉगिन आवश्यक है"));
        QCOMPARE(tab.errorBody(),
                 QStringLiteral("डेस्कटॉप पर Firebase लॉगिन सक्रिय नहीं है। मोबाइल ऐप में कंप्यूटर विवरण खोलकर "
                                "\"Sync Auth to PC\" दबाएं या नीचे दिए बटन से QR कोड स्कैन करें।"));

        // Retry asks again, and is refused again.
        tab.retry();
        // Retry switches to loading at once, before the refused answer comes back.
        QCOMPARE(tab.view(), QStringLiteral("loading"));
        QTRY_COMPARE(tab.view(), QStringLiteral("error"));

        tab.rePair();
        QTRY_COMPARE(navigator.currentView(), QStringLiteral("PairingView"));
        QCOMPARE(fixture.preferences.string(app::kPrefPairedUid), std::optional<QString>(kUid));
    }

    // A sign-in after the refusal starts the query again by itself, with no retry call.
    void aSignInAfterTheRejectionLoadsTheSurveys()
    {
        AppFixture fixture;
        addVisit(fixture, {"--vehicle", "MH12AB1234"});
        TabUnderTest t(fixture);
        t.tab.setPairedUid(kUid);
        QTRY_COMPARE(t.tab.view(), QStringLiteral("error"));

        fixture.signIn(kUid);
        QTRY_COMPARE(t.tab.view(), QStringLiteral("list"));
        QCOMPARE(column(t.tab.model(), SurveyListModel::PlateRole), QStringList{"MH12AB1234"});
    }

    // After the first load, a new visit must arrive as exactly one row insert, and an edit as
    // exactly one row move, never as a model reset.
    void aVisitWrittenByThePhoneAppearsLive()
    {
        AppFixture fixture;
        fixture.signIn(kUid);
        const QString older = addVisit(fixture, {"--vehicle", "DL3C9999", "--created", "2025-03-01T00:00:00Z"});
        TabUnderTest t(fixture);
        t.tab.setStorageDirectory(await(fixture.context().storage().getMediaDirectory()));
        QTRY_COMPARE(t.tab.model().rowCount(), 1);

        QSignalSpy inserted(&t.tab.model(), &QAbstractItemModel::rowsInserted);
        QSignalSpy resets(&t.tab.model(), &QAbstractItemModel::modelReset);
        // Written without --created, this visit is listed above the one created in 2025.
        addVisit(fixture, {"--vehicle", "MH12AB1234", "--owner", "Ravi Kumar"});
        QTRY_COMPARE(t.tab.model().rowCount(), 2);
        QCOMPARE(column(t.tab.model(), SurveyListModel::PlateRole), (QStringList{"MH12AB1234", "DL3C9999"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(t.tab.view(), QStringLiteral("list"));

        // The phone edits the older survey: it moves to the top with its new values.
        QSignalSpy moved(&t.tab.model(), &QAbstractItemModel::rowsMoved);
        // Rewriting the older visit with a 2030 createdAt makes it the newest, so it must move to
        // the top with its new photo count.
        putVisit(fixture, older, Map{{"vehicleNumber", "DL3C9999"}, {"photoCount", 7}, {"createdAt", at("2030-01-01T00:00:00Z")}});
        QTRY_COMPARE(column(t.tab.model(), SurveyListModel::PlateRole), (QStringList{"DL3C9999", "MH12AB1234"}));
        QCOMPARE(valueOf(t.tab.model(), older, SurveyListModel::PhotoCountRole).toLongLong(), 7);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(resets.count(), 0);
    }
};

// Runs the test object under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(SurveysTabTest)
#include "tst_surveys_tab.moc"
