/*
 * Drives the dashboard's feedback tab through submission and reads back what lands in the
 * "feedback" and "creator_contacts" collections of a local cloud. The helpers open the dashboard
 * on tab 3 with empty pairing keys and fill the form through the tab's text controllers and the
 * fixture's file picker. After each awaited submitFeedback, the tests check the snack bar, the
 * thanks dialog and what the form kept. Covered are validation refusals per category, the exact
 * fields and their order for each category, how the sender is named from the pairing and the
 * account, refused writes to either collection, edits made while a write runs, and a dashboard
 * deleted mid-write. sameFields compares keys in order and accepts any server timestamp for
 * createdAt inside a time window.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/feedback_documents.h"
#include "app/core/screens/feedback_tab.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "platform/local_cloud/local_store.h"
#include "tests/support/add_refusing_cloud.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"

#include <QSignalSpy>
#include <QtTest>

using cloud::Map;
using cloud::Value;
using testing_support::AppFixture;
using testing_support::await;
using Tone = app::SnackBarMessenger::Tone;

namespace {

// The space-joined key order of a feedback document. It is compared against keysOf(...).join(' '),
// so the order of the keys matters as well as the set.
const QString kFeedbackKeys = "userId userName userEmail userPhone category categoryTitle isBusinessLead message "
                              "screenshotCount screenshotNames clientType platform appVersion createdAt status";
// The same for a contact document, whose fields differ from feedback: phoneNumber, phoneAndReason,
// purpose and type.
const QString kContactKeys = "userId userName userEmail phoneNumber phoneAndReason purpose screenshotCount "
                             "screenshotNames type platform createdAt status";

// The screen that follows a closed dashboard. It starts nothing, so that all the snack bars seen come from the
// dashboard's own work (the pairing screen, say, would complete a pairing with the signed-in account).
class NextScreen : public app::ScreenState {
public:
    using ScreenState::ScreenState;
    QString viewName() const override { return {}; }
};

// One form's input. An empty `pictures` leaves the file picker untouched.
struct Form {
    QString category;
    QString phone;
    QString message;
    QStringList pictures;
};

// A dashboard on the feedback tab, over a fixture whose pairing keys hold empty values, so that the sender is
// the signed-in account's (or nobody's).
app::FeedbackTab &openFeedbackTab(AppFixture &fixture)
{
    // The pairing keys are set to empty strings rather than left unset. The sender functions treat
    // an empty pairing value like a missing one, as the "paired uid only" row shows.
    fixture.preferences.setString("paired_uid", "");
    fixture.preferences.setString("paired_email", "");
    // Tab 3 is the feedback tab, opened without the storage dialog.
    auto &dashboard =
        fixture.context().navigator().replaceWith<app::DashboardScreenState>(fixture.context(), 3, false);
    return *dashboard.feedbackTab();
}

app::TextFieldController &phoneOf(app::FeedbackTab &tab)
{
    return *qobject_cast<app::TextFieldController *>(tab.phoneField());
}

app::TextFieldController &messageOf(app::FeedbackTab &tab)
{
    return *qobject_cast<app::TextFieldController *>(tab.messageField());
}

void fill(AppFixture &fixture, app::FeedbackTab &tab, const Form &form)
{
    tab.selectCategory(form.category);
    phoneOf(tab).setText(form.phone);
    messageOf(tab).setText(form.message);
    if (!form.pictures.isEmpty()) {
        // One picker answer holding all the paths, so a single pick adds every picture. The pick
        // is awaited so the screenshots are in the tab before anything is submitted.
        fixture.filePicker.answers = {form.pictures};
        await(tab.pickFeedbackScreenshots());
    }
}

void signInAs(AppFixture &fixture, const QString &uid, std::optional<QString> email, std::optional<QString> name)
{
    // The account record is stored before the sign-in, so the signed-in account has this e-mail
    // and name. Either can be nullopt for none.
    await(fixture.admin.saveAccount({uid, email, name, std::nullopt}));
    fixture.signIn(uid);
}

std::vector<cloud::DocumentSnapshot> collection(AppFixture &fixture, const QString &path)
{
    return await(fixture.admin.listCollection(path));
}

QStringList keysOf(const Map &fields)
{
    QStringList keys;
    // Map iteration follows the stored field order, which the key-order checks rely on.
    for (const auto &[key, value] : fields)
        keys << key;
    return keys;
}

// Builds a cloud list of strings to compare against a screenshotNames field.
cloud::List texts(const QStringList &items)
{
    cloud::List list;
    for (const QString &item : items)
        list.emplace_back(item);
    return list;
}

// Every field as expected, in order; createdAt must be the server's time of a write made since `since`.
bool sameFields(const Map &actual, const Map &expected, const cloud::Timestamp &since)
{
    // Keys are compared first, in order, so a missing, extra or reordered field fails before any
    // value is looked at.
    if (keysOf(actual) != keysOf(expected)) {
        qWarning() << "keys" << keysOf(actual) << "expected" << keysOf(expected);
        return false;
    }
    for (const auto &[key, value] : expected) {
        const Value &got = actual.value(key);
        // For createdAt, the expected value is ignored. The actual value must be a timestamp
        // between `since` and now, so a write stamped before the test's `before` fails. Every
        // other field must be equal, type included.
        const bool same = key == "createdAt" ? got.isTimestamp() && got.toTimestamp() >= since
                                                   && got.toTimestamp() <= cloud::Timestamp::now()
                                             : got == value;
        if (!same) {
            // Only string values are printed; for other types just the type name is shown.
            qWarning() << "field" << key << "differs:" << got.typeName()
                       << (got.isString() ? got.toString() : QString());
            return false;
        }
    }
    return true;
}

}  // namespace

class FeedbackSubmissionTest : public QObject {
    Q_OBJECT

private slots:
    void checksTheFormBeforeWritingAnything_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("refusal");  // empty: the form is sent

        const QString needPhone = "कृपया अपना 10 अंकों का मोबाइल नंबर दर्ज करें ताकि डेवलपर आपसे संपर्क कर सकें";
        const QString needPurpose = "कृपया अपने प्रोजेक्ट या आवश्यकता का उद्देश्य लिखें";
        const QString needProblem = "कृपया समस्या का विवरण लिखें";
        const QString needSuggestion = "कृपया अपना सुझाव या विवरण लिखें";

        QTest::newRow("contact: nothing entered") << "contact_dev" << "" << "" << needPhone;
        QTest::newRow("contact: no phone") << "contact_dev" << "" << "A billing portal" << needPhone;
        // Tab, no-break space and plain spaces all count as blank, so this phone is refused like
        // an empty one.
        QTest::newRow("contact: phone of blanks") << "contact_dev" << " \t\u00a0 " << "A billing portal" << needPhone;
        QTest::newRow("contact: no purpose") << "contact_dev" << "98765 43210" << "" << needPurpose;
        QTest::newRow("contact: purpose of blanks") << "contact_dev" << "98765 43210" << "\n  \n" << needPurpose;
        // Two digits are accepted: for contact, the phone is only checked for being non-blank.
        QTest::newRow("contact: two digits pass") << "contact_dev" << "12" << "A billing portal" << "";
        QTest::newRow("bug: no description") << "bug" << "98765 43210" << "" << needProblem;
        // For a bug, the missing description is reported even though the phone is empty, since a
        // bug needs no phone.
        QTest::newRow("bug: description of blanks") << "bug" << "" << "   " << needProblem;
        QTest::newRow("bug: no phone needed") << "bug" << "" << "Crash on start" << "";
        QTest::newRow("suggestion: no details") << "suggestion" << "98765 43210" << "" << needSuggestion;
        QTest::newRow("suggestion: no phone needed") << "suggestion" << "" << "Dark mode" << "";
    }

    void checksTheFormBeforeWritingAnything()
    {
        QFETCH(QString, category);
        QFETCH(QString, phone);
        QFETCH(QString, message);
        QFETCH(QString, refusal);

        AppFixture fixture;
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        fill(fixture, tab, {category, phone, message, {}});
        app::SnackBarMessenger &snackBars = fixture.context().snackBars();

        // Either path ends with submitting cleared: a refusal never starts a write, and a send
        // finishes before the await returns.
        await(tab.submitFeedback());

        QVERIFY(!tab.isSubmitting());
        // An empty refusal means the form was sent: exactly one feedback document and the thanks
        // dialog.
        if (refusal.isEmpty()) {
            QCOMPARE(collection(fixture, "feedback").size(), std::size_t(1));
            QVERIFY(tab.thanksDialogOpen());
            return;
        }
        QVERIFY(snackBars.isVisible());
        QCOMPARE(snackBars.text(), refusal);
        QCOMPARE(snackBars.tone(), Tone::Validation);
        QCOMPARE(snackBars.duration(), std::chrono::milliseconds(4000));
        // A refusal writes to neither collection and leaves the message as typed, so the user can
        // correct it.
        QVERIFY(collection(fixture, "feedback").empty());
        QVERIFY(collection(fixture, "creator_contacts").empty());
        QCOMPARE(messageOf(tab).text(), message);
        QVERIFY(!tab.thanksDialogOpen());
    }

    void writesTheDocumentsOfEachCategory_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("categoryTitle");

        QTest::newRow("suggestion") << "suggestion" << "सुझाव या नया विचार (Suggestion / Feature Idea)";
        QTest::newRow("bug") << "bug" << "समस्या या बग रिपोर्ट (Bug / Error Report)";
        QTest::newRow("contact") << "contact_dev" << "डेवलपर से संपर्क / नया प्रोजेक्ट (Contact Developer)";
    }

    void writesTheDocumentsOfEachCategory()
    {
        QFETCH(QString, category);
        QFETCH(QString, categoryTitle);

        AppFixture fixture;
        signInAs(fixture, "u1", "asha@example.in", "Asha Verma");
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        // Leading and trailing blanks on the phone and message check that the documents store
        // trimmed text. The paths check that only file names, spaces included, are kept.
        fill(fixture, tab,
             {category, "  98765 43210 ", "\n Please add a PDF export \t",
              {"/home/asha/Pictures/site one.jpg", "/tmp/b.png"}});
        // Taken after the pick and before the submit, so the server's createdAt must fall at or
        // after it.
        const cloud::Timestamp before = cloud::Timestamp::now();

        await(tab.submitFeedback());

        const bool contact = category == "contact_dev";
        const auto feedback = collection(fixture, "feedback");
        QCOMPARE(feedback.size(), std::size_t(1));
        QCOMPARE(keysOf(feedback.front().fields).join(' '), kFeedbackKeys);
        const Map expectedFeedback{
            {"userId", "u1"},
            {"userName", "Asha Verma"},
            {"userEmail", "asha@example.in"},
            {"userPhone", "98765 43210"},
            {"category", category},
            {"categoryTitle", categoryTitle},
            {"isBusinessLead", contact},
            {"message", "Please add a PDF export"},
            {"screenshotCount", 2},
            {"screenshotNames", texts({"site one.jpg", "b.png"})},
            {"clientType", "desktop"},
            {"platform", "linux"},
            {"appVersion", "1.0.0"},
            {"createdAt", nullptr},
            {"status", contact ? "lead_new" : "new"},
        };
        QVERIFY(sameFields(feedback.front().fields, expectedFeedback, before));

        const auto contacts = collection(fixture, "creator_contacts");
        if (contact) {
            QCOMPARE(contacts.size(), std::size_t(1));
            QCOMPARE(keysOf(contacts.front().fields).join(' '), kContactKeys);
            const Map expectedContact{
                {"userId", "u1"},
                {"userName", "Asha Verma"},
                {"userEmail", "asha@example.in"},
                {"phoneNumber", "98765 43210"},
                {"phoneAndReason", "98765 43210 - Please add a PDF export"},
                {"purpose", "Please add a PDF export"},
                {"screenshotCount", 2},
                {"screenshotNames", texts({"site one.jpg", "b.png"})},
                {"type", "business_lead"},
                {"platform", "desktop"},
                {"createdAt", nullptr},
                {"status", "pending"},
            };
            QVERIFY(sameFields(contacts.front().fields, expectedContact, before));
        } else {
            QVERIFY(contacts.empty());
        }

        // Ready for the next message: same category and phone, no message, no pictures; thanked.
        QVERIFY(!tab.isSubmitting());
        QCOMPARE(tab.category(), category);
        // After a send, the phone stays exactly as typed, untrimmed, while the message and
        // pictures are cleared for the next message.
        QCOMPARE(phoneOf(tab).text(), QStringLiteral("  98765 43210 "));
        QCOMPARE(messageOf(tab).text(), QString());
        QCOMPARE(tab.screenshots()->count(), 0);
        QVERIFY(tab.thanksDialogOpen());
        // The thanks dialog tells a contact request apart from other feedback.
        QCOMPARE(tab.thanksForContact(), contact);
        QVERIFY(!fixture.context().snackBars().isVisible());
    }

    void namesTheSenderByAccountOrStandIns_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("email");  // of the account; "-" for none
        QTest::addColumn<QString>("name");   // of the account; "-" for none
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("userEmail");

        // With no account and no pairing, the sender is "desktop_user" with the default name and
        // an empty e-mail.
        QTest::newRow("nobody") << false << "-" << "-" << "desktop_user" << "Morvantis Desktop User" << "";
        QTest::newRow("named account") << true << "ravi@example.in" << "Ravi Kumar" << "u7" << "Ravi Kumar"
                                       << "ravi@example.in";
        QTest::newRow("account without a name") << true << "ravi@example.in" << "-" << "u7"
                                                << "Morvantis Desktop User" << "ravi@example.in";
        // An empty account name counts as no name, and a missing account e-mail gives an empty
        // userEmail.
        QTest::newRow("account with an empty name") << true << "-" << "" << "u7" << "Morvantis Desktop User" << "";
    }

    void namesTheSenderByAccountOrStandIns()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, email);
        QFETCH(QString, name);
        QFETCH(QString, userId);
        QFETCH(QString, userName);
        QFETCH(QString, userEmail);

        AppFixture fixture;
        // "-" becomes nullopt, so a row can tell a missing account field from an empty one.
        auto given = [](const QString &text) { return text == "-" ? std::nullopt : std::optional<QString>(text); };
        if (signedIn)
            signInAs(fixture, "u7", given(email), given(name));
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        // contact_dev, so that both collections get a document and the loop can check the sender
        // in each.
        fill(fixture, tab, {"contact_dev", "98765 43210", "Need a portal", {}});

        await(tab.submitFeedback());

        const Map feedback = collection(fixture, "feedback").front().fields;
        const Map contact = collection(fixture, "creator_contacts").front().fields;
        for (const Map &fields : {feedback, contact}) {
            QCOMPARE(fields.value("userId"), Value(userId));
            QCOMPARE(fields.value("userName"), Value(userName));
            QCOMPARE(fields.value("userEmail"), Value(userEmail));
            // No pictures were picked: a count of 0 and an empty list, not a missing field.
            QCOMPARE(fields.value("screenshotCount"), Value(0));
            QCOMPARE(fields.value("screenshotNames"), Value(cloud::List()));
        }
    }

    void thePairingComesBeforeTheAccount_data()
    {
        QTest::addColumn<QString>("pairedUid");
        QTest::addColumn<QString>("pairedEmail");
        QTest::addColumn<QString>("accountName");  // "-": no account signed in
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("userEmail");

        QTest::newRow("paired, no account") << "p1" << "pair@example.in" << "-" << "p1" << "pair@example.in"
                                            << "pair@example.in";
        QTest::newRow("paired and a named account") << "p1" << "pair@example.in" << "Ravi Kumar" << "p1"
                                                    << "Ravi Kumar" << "pair@example.in";
        // An empty paired uid falls through to the account's uid. An empty account name makes the
        // paired e-mail serve as the name.
        QTest::newRow("paired e-mail, account with an empty name") << "" << "pair@example.in" << "" << "u7"
                                                                   << "pair@example.in" << "pair@example.in";
        // A paired uid alone names the id only. The name falls back to the default and the e-mail
        // stays empty.
        QTest::newRow("paired uid only") << "p1" << "" << "-" << "p1" << "Morvantis Desktop User" << "";
    }

    void thePairingComesBeforeTheAccount()
    {
        QFETCH(QString, pairedUid);
        QFETCH(QString, pairedEmail);
        QFETCH(QString, accountName);
        QFETCH(QString, userId);
        QFETCH(QString, userName);
        QFETCH(QString, userEmail);

        // A fixed account "u7" whose name varies per row. With "-" there is no account at all.
        std::optional<cloud::Account> account;
        if (accountName != "-")
            account = cloud::Account{"u7", QString("ravi@example.in"), accountName, std::nullopt};
        // Pure functions that need no fixture: the uid takes only the paired uid, while the name
        // and e-mail take the paired e-mail.
        QCOMPARE(app::feedback::senderUserId(pairedUid, account), userId);
        QCOMPARE(app::feedback::senderUserName(pairedEmail, account), userName);
        QCOMPARE(app::feedback::senderUserEmail(pairedEmail, account), userEmail);
    }

    void aRefusedFeedbackWriteKeepsTheFormForAnotherTry()
    {
        AppFixture fixture;
        testing_support::AddRefusingDatabase *database = nullptr;
        // The cloud app is swapped before the tab opens, so the tab writes through the refusing
        // database. The maker hands the database back through the pointer.
        fixture.cloudApp = testing_support::makeLocalCloudAppRefusingAdds(fixture.cloudFolder.root(), &database);
        database->refusedCollections = {"feedback"};
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        const Form form{"contact_dev", "98765 43210", "Need a portal", {"/p/sketch.jpg"}};
        fill(fixture, tab, form);
        app::SnackBarMessenger &snackBars = fixture.context().snackBars();

        await(tab.submitFeedback());

        // The failure snack bar carries the error text from the refused write after a fixed
        // prefix.
        QCOMPARE(snackBars.text(), QStringLiteral("सुझाव भेजने में त्रुटि: [cloud_firestore/permission-denied] The "
                                                  "caller does not have permission to execute this operation."));
        QCOMPARE(snackBars.tone(), Tone::Failure);
        QCOMPARE(snackBars.duration(), std::chrono::milliseconds(4000));
        QVERIFY(!tab.isSubmitting());
        QVERIFY(!tab.thanksDialogOpen());
        // Everything is kept, pictures included, so the same form can be sent again unchanged.
        QCOMPARE(tab.category(), form.category);
        QCOMPARE(phoneOf(tab).text(), form.phone);
        QCOMPARE(messageOf(tab).text(), form.message);
        QCOMPARE(tab.screenshots()->paths(), form.pictures);
        QVERIFY(collection(fixture, "feedback").empty());
        // With the feedback write refused, the contact document is never written either.
        QVERIFY(collection(fixture, "creator_contacts").empty());

        // The same form, sent again once the cloud takes it.
        database->refusedCollections.clear();
        await(tab.submitFeedback());
        QCOMPARE(collection(fixture, "feedback").size(), std::size_t(1));
        QCOMPARE(collection(fixture, "creator_contacts").size(), std::size_t(1));
        QVERIFY(tab.thanksDialogOpen());
    }

    void aRefusedContactWriteIsOnlyLogged()
    {
        AppFixture fixture;
        testing_support::AddRefusingDatabase *database = nullptr;
        fixture.cloudApp = testing_support::makeLocalCloudAppRefusingAdds(fixture.cloudFolder.root(), &database);
        database->refusedCollections = {"creator_contacts"};
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        fill(fixture, tab, {"contact_dev", "98765 43210", "Need a portal", {"/p/sketch.jpg"}});
        testing_support::CapturedOutput output;

        await(tab.submitFeedback());

        // The refused secondary write appears only as a log line. To the user, the send looks
        // successful.
        QVERIFY(output.text().split('\n').contains(
            "creator_contacts secondary write error: [cloud_firestore/permission-denied] The caller does not have "
            "permission to execute this operation."));
        const auto feedback = collection(fixture, "feedback");
        QCOMPARE(feedback.size(), std::size_t(1));
        QCOMPARE(feedback.front().fields.value("isBusinessLead"), Value(true));
        QVERIFY(tab.thanksDialogOpen());
        QVERIFY(tab.thanksForContact());
        QCOMPARE(messageOf(tab).text(), QString());
        QCOMPARE(tab.screenshots()->count(), 0);
        // As after any successful send, the phone is kept while the message and pictures are
        // cleared.
        QCOMPARE(phoneOf(tab).text(), QStringLiteral("98765 43210"));
        QVERIFY(!fixture.context().snackBars().isVisible());
    }

    void changesDuringTheWriteDoNotReachTheFeedback()
    {
        AppFixture fixture;
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        fill(fixture, tab, {"contact_dev", "98765 43210", "Need a portal", {"/p/one.jpg", "/p/two.jpg"}});

        // Not awaited yet: the write is in flight, and isSubmitting is already true before the
        // event loop runs.
        auto submitting = tab.submitFeedback();
        QVERIFY(tab.isSubmitting());
        messageOf(tab).setText("Something else");
        phoneOf(tab).setText("11111");
        tab.removeScreenshot(0);
        await(std::move(submitting));

        const Map feedback = collection(fixture, "feedback").front().fields;
        // The feedback document holds the form as it was when submitFeedback was called, not the
        // later edits.
        QCOMPARE(feedback.value("message"), Value("Need a portal"));
        QCOMPARE(feedback.value("userPhone"), Value("98765 43210"));
        QCOMPARE(feedback.value("screenshotCount"), Value(2));
        // The contact document is built after the first write: it counts the pictures anew.
        const Map contact = collection(fixture, "creator_contacts").front().fields;
        QCOMPARE(contact.value("purpose"), Value("Need a portal"));
        QCOMPARE(contact.value("phoneNumber"), Value("98765 43210"));
        QCOMPARE(contact.value("screenshotNames"), Value(texts({"one.jpg", "two.jpg"})));
        // Two pictures were picked and one was removed during the write, so the count reads 1
        // while the names still list both.
        QCOMPARE(contact.value("screenshotCount"), Value(1));
    }

    void aDashboardClosedDuringTheWriteStillMakesBothWrites()
    {
        AppFixture fixture;
        // An account with no name, so the contact's e-mail must come from the account.
        signInAs(fixture, "u1", "asha@example.in", std::nullopt);
        app::FeedbackTab &tab = openFeedbackTab(fixture);
        fill(fixture, tab, {"contact_dev", "98765 43210", "Need a portal", {"/p/one.jpg"}});
        app::SnackBarMessenger &snackBars = fixture.context().snackBars();
        QSignalSpy rebuilt(&tab, &app::FeedbackTab::isSubmittingChanged);
        QSignalSpy snackShown(&snackBars, &app::SnackBarMessenger::changed);

        auto submitting = tab.submitFeedback();
        // Entering the sending state emits once, before the screen change.
        QCOMPARE(rebuilt.size(), 1);  // the sending state
        // The closed dashboard is deleted while the write runs: only the spies may be asked afterwards.
        fixture.context().navigator().replaceWith<NextScreen>(fixture.context());
        await(std::move(submitting));

        // No further emission after the write completes: the deleted tab sends nothing and shows
        // no snack bar.
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(snackShown.size(), 0);
        QCOMPARE(collection(fixture, "feedback").size(), std::size_t(1));
        const auto contacts = collection(fixture, "creator_contacts");
        QCOMPARE(contacts.size(), std::size_t(1));
        // Both writes still finish with the sender and pictures captured before the dashboard
        // closed.
        QCOMPARE(contacts.front().fields.value("userEmail"), Value("asha@example.in"));
        QCOMPARE(contacts.front().fields.value("screenshotCount"), Value(1));
    }
};

// Runs without a GUI: these tests drive the tab's controllers and never show a window.
QTEST_GUILESS_MAIN(FeedbackSubmissionTest)
#include "tst_feedback_submission.moc"
