/*
 * Tests the dashboard's feedback tab without a window. Each case builds a fresh AppFixture, opens
 * a dashboard through the navigator and gives canned answers to the fixture's file picker. It then
 * awaits the tab's asynchronous picks and checks the screenshot model, the picker's recorded
 * requests, captured log output or the category state. Where rows change, a
 * QAbstractItemModelTester watches the model, so any break of the item-model contract fails the
 * case. The tab reference is used only while its dashboard is the current screen.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/feedback_tab.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;

namespace {

// Replaces the current screen with a dashboard built from the fixture's context and the arguments
// 3 and false. It returns the new state so callers can reach its feedback tab.
app::DashboardScreenState &openDashboard(AppFixture &fixture)
{
    return fixture.context().navigator().replaceWith<app::DashboardScreenState>(fixture.context(), 3, false);
}

// Numbering starts at 1, so ("old", 2) gives /pictures/old-1.png and /pictures/old-2.png, and a
// count of 0 or less gives an empty list.
QStringList numberedPaths(const QString &stem, int count)
{
    QStringList paths;
    for (int i = 1; i <= count; ++i)
        paths << QStringLiteral("/pictures/%1-%2.png").arg(stem).arg(i);
    return paths;
}

}  // namespace

class FeedbackTabTest : public QObject {
    Q_OBJECT

private slots:
    // The picker gets two answers per row: before fills the tab through the first pick, picked
    // answers the second pick, and after is the expected list. The rows show the cap of five:
    // seven picked into none keeps the first five, four into three keeps only two new ones, and
    // one into five adds nothing. Duplicates are kept exactly as given, and an empty answer,
    // standing for a cancelled pick, leaves the list alone.
    void picksUpToFivePicturesInThePickersOrder_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("picked");
        QTest::addColumn<QStringList>("after");

        const QStringList seven = numberedPaths("new", 7);
        const QStringList three = numberedPaths("old", 3);
        const QStringList five = numberedPaths("old", 5);
        QTest::newRow("7 picked into none") << QStringList() << seven << seven.mid(0, 5);
        QTest::newRow("4 picked into 3") << three << numberedPaths("new", 4) << three + numberedPaths("new", 2);
        QTest::newRow("1 picked into 5") << five << numberedPaths("new", 1) << five;
        QTest::newRow("the same file twice") << QStringList{"/p/a.png"} << QStringList{"/p/a.png", "/p/b.png", "/p/a.png"}
                                             << QStringList{"/p/a.png", "/p/a.png", "/p/b.png", "/p/a.png"};
        QTest::newRow("cancelled") << three << QStringList() << three;
    }

    void picksUpToFivePicturesInThePickersOrder()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, picked);
        QFETCH(QStringList, after);

        AppFixture fixture;
        app::FeedbackTab &tab = *openDashboard(fixture).feedbackTab();
        QAbstractItemModelTester modelTester(tab.screenshots(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Both picks are awaited in turn, so the second answer is appended to whatever the first
        // left.
        fixture.filePicker.answers = {before, picked};
        await(tab.pickFeedbackScreenshots());
        await(tab.pickFeedbackScreenshots());

        QCOMPARE(tab.screenshots()->paths(), after);
        // The picker is asked every time, for images only.
        QCOMPARE(fixture.filePicker.picksAsked.size(), 2);
        const QList<app::FilePicker::FilterGroup> filters = fixture.filePicker.picksAsked.last();
        QCOMPARE(filters.size(), 1);
        QCOMPARE(filters.first().label, QStringLiteral("images"));
        // The extension list is compared in order, so reordering the filter breaks this check.
        QCOMPARE(filters.first().extensions, (QStringList{"jpg", "jpeg", "png", "webp", "bmp"}));
    }

    void removingAThumbnailKeepsTheOthersInOrder()
    {
        AppFixture fixture;
        app::FeedbackTab &tab = *openDashboard(fixture).feedbackTab();
        QAbstractItemModelTester modelTester(tab.screenshots(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        fixture.filePicker.answers = {{"/p/first.png", "/p/second.png", "/p/third.png"}};
        await(tab.pickFeedbackScreenshots());
        // The spy starts after the pick, so it records only the removal. Argument 1 of rowsRemoved
        // is the first removed row.
        QSignalSpy removed(tab.screenshots(), &QAbstractItemModel::rowsRemoved);

        tab.removeScreenshot(1);

        QCOMPARE(tab.screenshots()->paths(), (QStringList{"/p/first.png", "/p/third.png"}));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().at(1).toInt(), 1);
        // Once row 1 is gone, the former third path moves to row 1, and its NameRole is the file
        // name without its directory.
        QCOMPARE(tab.screenshots()->data(tab.screenshots()->index(1), app::FeedbackScreenshotModel::NameRole),
                 QVariant("third.png"));
    }

    void aFailingPickerIsLoggedAndChangesNothing()
    {
        AppFixture fixture;
        app::FeedbackTab &tab = *openDashboard(fixture).feedbackTab();
        fixture.filePicker.answers = {{"/p/kept.png"}};
        await(tab.pickFeedbackScreenshots());
        // Setting failure makes the next pick fail. The output is captured only from here on, so
        // it holds just the second pick's log.
        fixture.filePicker.failure = QStringLiteral("no portal to ask");
        testing_support::CapturedOutput output;

        await(tab.pickFeedbackScreenshots());

        // The error must appear as a whole line of the captured output, not merely inside one.
        QVERIFY(output.text().split('\n').contains("Error picking screenshots: no portal to ask"));
        QCOMPARE(tab.screenshots()->paths(), QStringList{"/p/kept.png"});
    }

    void aPickThatEndsAfterTheDashboardClosedIsDropped()
    {
        AppFixture fixture;
        app::FeedbackTab &tab = *openDashboard(fixture).feedbackTab();
        QSignalSpy inserted(tab.screenshots(), &QAbstractItemModel::rowsInserted);
        // holdAnswers keeps the pick pending until release(), so the dashboard can be replaced
        // while the pick is still running.
        fixture.filePicker.holdAnswers = true;
        fixture.filePicker.answers = {{"/p/late.png"}};
        auto picking = tab.pickFeedbackScreenshots();

        // The closed dashboard may be deleted before the picker answers: only the spy may be asked afterwards.
        fixture.context().navigator().replaceWith<app::PairingScreenState>(fixture.context());
        fixture.filePicker.release();
        await(std::move(picking));

        // No inserted rows means the late answer never reached the closed dashboard's model.
        QCOMPARE(inserted.size(), 0);
    }

    void aChipChangesTheCategoryAndKeepsWhatWasEntered()
    {
        AppFixture fixture;
        app::FeedbackTab &tab = *openDashboard(fixture).feedbackTab();
        QCOMPARE(tab.category(), QStringLiteral("suggestion"));
        auto *phone = qobject_cast<app::TextFieldController *>(tab.phoneField());
        auto *message = qobject_cast<app::TextFieldController *>(tab.messageField());
        phone->setText("98765 43210");
        message->setText("Export to PDF, please");
        fixture.filePicker.answers = {{"/p/a.png"}};
        await(tab.pickFeedbackScreenshots());
        // The spy starts after setup, so only the selections count. The loop begins with bug, so
        // each of the three selections is a real change, and the last one restores suggestion,
        // giving three signals.
        QSignalSpy changed(&tab, &app::FeedbackTab::categoryChanged);

        for (const QString category : {"bug", "contact_dev", "suggestion"}) {
            tab.selectCategory(category);
            QCOMPARE(tab.category(), category);
        }
        QCOMPARE(changed.size(), 3);
        QCOMPARE(phone->text(), QStringLiteral("98765 43210"));
        QCOMPARE(message->text(), QStringLiteral("Export to PDF, please"));
        QCOMPARE(tab.screenshots()->paths(), QStringList{"/p/a.png"});

        // The chosen chip cannot be deselected, and there is no fourth category.
        tab.selectCategory("suggestion");
        // Reselecting the current category, an empty name and an unknown name each leave the
        // category as it is and emit nothing, so the count stays at 3.
        tab.selectCategory("");
        tab.selectCategory("praise");
        QCOMPARE(tab.category(), QStringLiteral("suggestion"));
        QCOMPARE(changed.size(), 3);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, so these cases need no display.
QTEST_GUILESS_MAIN(FeedbackTabTest)
#include "tst_feedback_tab.moc"
