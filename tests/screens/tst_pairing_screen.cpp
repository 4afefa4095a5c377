/*
 * Checks the pairing screen over a fresh application in which the fixture's admin side plays the
 * phone: it writes session answers, mints sign-in tokens and reads documents back. PairingScreen
 * builds the fixture, shows a PairingScreenState through the navigator and keeps a QPointer to it,
 * so a test can see when the navigator has deleted it. Tests wait for the screen's first poll, act
 * as the phone or emit a server event, then check the current view, stored preferences, the snack
 * bar, cloud documents and captured debug output. Several tests call the underscore-prefixed start
 * and completion coroutines directly, holding or awaiting them to make roads overlap in a chosen
 * order.
 */
#include "app/core/app_context.h"
#include "app/core/screens/dashboard_screen_state.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/event_waits.h"
#include "tests/support/raw_http_client.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;

// Lets a QTest data column carry a cloud field map, the phone's answer in one test.
Q_DECLARE_METATYPE(cloud::Map)

namespace {

const QString kUid = QStringLiteral("u1");
const QString kEmail = QStringLiteral("surveyor@example.in");
const QString kStatusWaiting = QStringLiteral("Waiting for mobile scan...");
// Returned by preference() for a key that is not stored, so a test can tell an absent key from an
// empty value.
const QString kAbsent = QStringLiteral("<absent>");

// The pairing screen over a fresh application, shown as the navigator shows it. The admin side plays the phone.
struct PairingScreen {
    // Later lets a test set preferences, accounts or the upload server before the screen starts
    // its first session.
    enum Start { Now, Later };

    // The interfaces replace the machine's network interfaces before the screen exists, so the QR
    // payload and session document take their address from them; nullopt keeps the fixture's own.
    explicit PairingScreen(Start start = Now, std::optional<QList<NetworkInterfaceAddresses>> interfaces = std::nullopt)
    {
        fixture.interfaces = std::move(interfaces);
        if (start == Now)
            show();
    }

    // The navigator owns the state; the QPointer becomes null once the navigator deletes it.
    void show() { state = &navigator().replaceWith<app::PairingScreenState>(fixture.context()); }

    app::Navigator &navigator() { return fixture.context().navigator(); }
    // With no session id yet the path ends in "-".
    QString sessionPath() const { return QStringLiteral("pairing_sessions/") + state->sessionId().value_or("-"); }

    // Waits up to qWaitFor's default timeout. It returns false if the state is deleted or never
    // starts polling.
    bool waitUntilPolled() { return QTest::qWaitFor([this] { return state && state->isPolling(); }); }

    void addAccount(const QString &uid, std::optional<QString> email)
    {
        await(fixture.admin.saveAccount({uid, std::move(email), std::nullopt, std::nullopt}));
    }

    // The phone's answer in the session document.
    void answer(const cloud::Map &fields)
    {
        // Merge keeps the fields the screen wrote and adds or overwrites only the phone's.
        await(fixture.admin.database().setDocument(sessionPath(), fields, cloud::WriteMode::Merge));
    }

    cloud::DocumentSnapshot document(const QString &path) { return await(fixture.admin.database().getDocument(path)); }
    std::vector<cloud::DocumentSnapshot> sessions()
    {
        return await(fixture.admin.listCollection(QStringLiteral("pairing_sessions")));
    }

    // Lets the poll run this many more times.
    void waitTicks(int ticks) { QVERIFY(testing_support::runTimerPeriods(fixture.context().timings().pairingPoll, ticks)); }

    // Null unless the navigator's current screen is a dashboard.
    app::DashboardScreenState *dashboard() { return qobject_cast<app::DashboardScreenState *>(navigator().currentScreen()); }
    QString preference(const QString &key) { return fixture.preferences.string(key).value_or(kAbsent); }

    AppFixture fixture;
    // Guarded pointer: tests read it after teardown to prove the state was deleted.
    QPointer<app::PairingScreenState> state;
};

// Keeps the map's own iteration order, which the session-document test compares against an exact
// list.
QStringList keysOf(const cloud::Map &fields)
{
    QStringList keys;
    for (const auto &[key, value] : fields)
        keys << key;
    return keys;
}

// Counts lines that start with prefix. A line that has the prefix later in it does not count.
int countLines(const QString &text, const QString &prefix)
{
    int count = 0;
    for (const QString &line : text.split(u'\n'))
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

// Any MdnsService line counts as a restarted announcement, so callers capture output only from the
// moment after which such a line matters.
bool announcementRestarted(const QString &output) { return output.contains(QStringLiteral("MdnsService: ")); }

}  // namespace

class PairingScreenTest : public QObject {
    Q_OBJECT

private slots:
    // Built directly rather than through the navigator; before its first session it shows the
    // preparing text, and has no session and no completion.
    void aStateBeforeItsFirstSessionIsPreparing()
    {
        AppFixture fixture;
        app::PairingScreenState state(fixture.context());
        QCOMPARE(state.statusLine(), QStringLiteral("QR कोड तैयार किया जा रहा है..."));
        QVERIFY(!state.hasSession());
        QVERIFY(!state.isCompleting());
    }

    void aSessionShowsItsPayloadAndWritesItsDocument_data()
    {
        QTest::addColumn<QList<NetworkInterfaceAddresses>>("machine");
        QTest::addColumn<QString>("ip");
        QTest::newRow("LAN address") << QList<NetworkInterfaceAddresses>{
            {"lo", {QHostAddress("127.0.0.1")}}, {"eth0", {QHostAddress("192.168.1.20")}}}
                                     << "192.168.1.20";
        QTest::newRow("no LAN address") << QList<NetworkInterfaceAddresses>{{"lo", {QHostAddress("127.0.0.1")}}}
                                        << "";
    }

    // The session id must be a lowercase version-4 UUID. The QR payload is JSON with its keys in a
    // fixed order, filled from the fixture's machine description and port 3511, and the QR text is
    // the same string. The session document's keys come in the order checked.
    void aSessionShowsItsPayloadAndWritesItsDocument()
    {
        QFETCH(QList<NetworkInterfaceAddresses>, machine);
        QFETCH(QString, ip);
        PairingScreen screen(PairingScreen::Now, machine);
        QVERIFY(screen.waitUntilPolled());

        const QString sessionId = screen.state->sessionId().value_or(QString());
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                     .match(sessionId)
                     .hasMatch(),
                 qPrintable(sessionId));
        QCOMPARE(screen.state->qrData(),
                 QString(R"json({"type":"quellaborne_pair","sessionId":"%1","os":"Debian GNU/Linux 12 (bookworm)",)json"
                         R"json("osVersion":"Linux 6.1.0","hostname":"office-pc","ip":"%2","port":3511})json")
                     .arg(sessionId, ip));
        QCOMPARE(screen.state->qrText(), *screen.state->qrData());
        QCOMPARE(screen.state->statusLine(), kStatusWaiting);

        const cloud::DocumentSnapshot document = screen.document(screen.sessionPath());
        QVERIFY(document.exists);
        QCOMPARE(keysOf(document.fields),
                 QStringList({"status", "created_at", "paired", "os", "osVersion", "hostname", "ip", "port"}));
        QCOMPARE(document.fields.value("status"), cloud::Value("pending"));
        QVERIFY(document.fields.value("created_at").isTimestamp());
        QCOMPARE(document.fields.value("paired"), cloud::Value(false));
        QCOMPARE(document.fields.value("os"), cloud::Value("Debian GNU/Linux 12 (bookworm)"));
        QCOMPARE(document.fields.value("osVersion"), cloud::Value("Linux 6.1.0"));
        QCOMPARE(document.fields.value("hostname"), cloud::Value("office-pc"));
        QCOMPARE(document.fields.value("ip"), cloud::Value(ip));
        QCOMPARE(document.fields.value("port"), cloud::Value(qint64(3511)));
    }

    // "TOKEN" is replaced by a real token for u1 in the body. Completion needs a token that is a
    // non-empty string together with status "authorized" or a boolean paired true. A paired given
    // as text does not count. A wrong type in token or uid is reported on each poll, while
    // well-typed but insufficient answers wait silently.
    void thePollCompletesOnlyOnAnAuthorisationWithAToken_data()
    {
        QTest::addColumn<cloud::Map>("answer");  // "TOKEN" stands for a valid token of u1
        QTest::addColumn<bool>("completes");
        QTest::addColumn<bool>("logsEachTick");

        QTest::newRow("authorized with a token")
            << cloud::Map{{"status", "authorized"}, {"paired", true}, {"token", "TOKEN"}, {"uid", "u1"}} << true << false;
        QTest::newRow("paired with a token, still pending")
            << cloud::Map{{"status", "pending"}, {"paired", true}, {"token", "TOKEN"}} << true << false;
        QTest::newRow("authorized, no token") << cloud::Map{{"status", "authorized"}, {"paired", true}} << false << false;
        QTest::newRow("authorized, empty token")
            << cloud::Map{{"status", "authorized"}, {"token", ""}} << false << false;
        QTest::newRow("a token, not authorised")
            << cloud::Map{{"status", "pending"}, {"paired", false}, {"token", "TOKEN"}} << false << false;
        QTest::newRow("paired as a text") << cloud::Map{{"paired", "true"}, {"token", "TOKEN"}} << false << false;
        QTest::newRow("numeric token") << cloud::Map{{"status", "authorized"}, {"token", 12345}} << false << true;
        QTest::newRow("uid of another type")
            << cloud::Map{{"status", "authorized"}, {"token", "TOKEN"}, {"uid", 7}} << false << true;
    }

    void thePollCompletesOnlyOnAnAuthorisationWithAToken()
    {
        QFETCH(cloud::Map, answer);
        QFETCH(bool, completes);
        QFETCH(bool, logsEachTick);
        PairingScreen screen;
        QVERIFY(screen.waitUntilPolled());
        // Swaps the "TOKEN" marker for a freshly minted token so the sign-in can succeed.
        if (const cloud::Value *token = answer.find("token"); token && *token == cloud::Value("TOKEN"))
            answer.insert("token", screen.fixture.admin.mintCustomToken(kUid));

        testing_support::CapturedOutput output;
        screen.answer(answer);
        if (completes) {
            QTRY_COMPARE(screen.navigator().currentView(), QStringLiteral("DashboardView"));
            return;
        }
        // Six polls give a rejected answer time to act. The screen must still be pairing and
        // polling with its waiting text, and a logging row needs at least three error lines in
        // that time.
        screen.waitTicks(6);
        QCOMPARE(screen.navigator().currentView(), QStringLiteral("PairingView"));
        QVERIFY(screen.state->isPolling());
        QVERIFY(!screen.state->isCompleting());
        QCOMPARE(screen.state->statusLine(), kStatusWaiting);
        const int errorLines = countLines(output.text(), QStringLiteral("Pairing check error: "));
        if (logsEachTick)
            QVERIFY2(errorLines >= 3, qPrintable(output.text()));
        else
            QCOMPARE(errorLines, 0);
    }

    // The answer names someone-else, yet everything follows the token's account u1. The status
    // line passes through authorizing, verified and signing-in, then the dashboard opens on tab 2
    // with storage setup. u1's uid and e-mail are stored, and a success snack bar shows for 3000
    // ms. u1's device document is written and the session document deleted, and the announcement
    // restarts.
    void aTokenPairingSignsInWithTheTokensAccountAndOpensTheSettings()
    {
        PairingScreen screen;
        screen.addAccount(kUid, kEmail);
        QVERIFY(screen.waitUntilPolled());
        const QString sessionPath = screen.sessionPath();
        QStringList statusLines;
        connect(screen.state, &app::PairingScreenState::statusLineChanged, this,
                [&] { statusLines << screen.state->statusLine(); });

        testing_support::CapturedOutput output;
        // The session document names another account than the token's: the token decides.
        screen.answer({{"status", "authorized"},
                       {"paired", true},
                       {"token", screen.fixture.admin.mintCustomToken(kUid)},
                       {"uid", "someone-else"},
                       {"email", "else@example.in"}});
        QTRY_VERIFY(screen.dashboard());

        // Only the first three status lines are compared, in the order they were signalled.
        QCOMPARE(statusLines.mid(0, 3), QStringList({"Authorizing desktop...",
                                                     "पेयरिंग सत्यापित! डैशबोर्ड लोड हो रहा है...",
                                                     "Signing into Firebase..."}));
        QCOMPARE(screen.dashboard()->initialTabIndex(), 2);
        QVERIFY(screen.dashboard()->showStorageSetup());
        QCOMPARE(screen.preference("paired_uid"), kUid);
        QCOMPARE(screen.preference("paired_email"), kEmail);

        const app::SnackBarMessenger &snackBar = screen.fixture.context().snackBars();
        QCOMPARE(snackBar.text(), QStringLiteral("Paired successfully with surveyor@example.in!"));
        QCOMPARE(snackBar.tone(), app::SnackBarMessenger::Tone::Success);
        QCOMPARE(snackBar.duration(), std::chrono::milliseconds(3000));

        QTRY_VERIFY(screen.document("users/u1/devices/desktop").exists);
        const cloud::Map device = screen.document("users/u1/devices/desktop").fields;
        // The opened dashboard's presence may already have turned "paired" into "online".
        QVERIFY(device.value("status") == cloud::Value("paired") || device.value("status") == cloud::Value("online"));
        QVERIFY(device.value("lastSeen").isTimestamp());
        QCOMPARE(device.value("hostname"), cloud::Value("office-pc"));
        QVERIFY(!screen.document("users/someone-else/devices/desktop").exists);
        QTRY_VERIFY(!screen.document(sessionPath).exists);

        QVERIFY(output.text().contains("Desktop signed in successfully with custom token: u1\n"));
        QTRY_VERIFY(announcementRestarted(output.text()));
    }

    // A token the admin side never minted makes the sign-in fail. The screen shows "Pairing
    // failed: " with a reason, stops polling, keeps the same QR code and stores nothing; the
    // earlier e-mail stays. The failed session document remains until regenerateQrCode() starts a
    // new session, which deletes the old document.
    void aFailedSignInKeepsTheQrCodeUnpolledUntilItIsRegenerated()
    {
        PairingScreen screen;
        screen.fixture.preferences.setString("paired_email", "earlier@example.in");
        QVERIFY(screen.waitUntilPolled());
        const QString failedSession = screen.sessionPath();
        const QString qrCode = screen.state->qrText();

        testing_support::CapturedOutput output;
        screen.answer({{"status", "authorized"}, {"token", "not-a-token"}, {"uid", kUid}});
        QTRY_VERIFY(screen.state->statusLine().startsWith("Pairing failed: "));
        QVERIFY(screen.state->statusLine().size() > QStringLiteral("Pairing failed: ").size());
        QVERIFY(!screen.state->isCompleting());
        QVERIFY(!screen.state->isPolling());
        QCOMPARE(screen.state->qrText(), qrCode);
        // Three more poll periods show that nothing resumes on its own after the failure.
        screen.waitTicks(3);
        QCOMPARE(screen.navigator().currentView(), QStringLiteral("PairingView"));
        QCOMPARE(screen.preference("paired_uid"), kAbsent);
        QCOMPARE(screen.preference("paired_email"), QStringLiteral("earlier@example.in"));
        QVERIFY(!screen.document("users/u1/devices/desktop").exists);
        QVERIFY(!announcementRestarted(output.text()));
        QVERIFY(screen.document(failedSession).exists);

        screen.state->regenerateQrCode();
        QVERIFY(screen.waitUntilPolled());
        QCOMPARE(screen.state->statusLine(), kStatusWaiting);
        QVERIFY(screen.sessionPath() != failedSession);
        QTRY_VERIFY(!screen.document(failedSession).exists);
        QVERIFY(screen.document(screen.sessionPath()).exists);
    }

    // Both the sign-in event and the LAN server event complete the pairing. An account without an
    // e-mail gets the generic snack bar and leaves the earlier stored e-mail in place.
    void aSignInOnAnyRoadCompletesWithTheSignedInAccount_data()
    {
        QTest::addColumn<QString>("road");
        QTest::addColumn<std::optional<QString>>("accountEmail");
        QTest::addColumn<QString>("snackBar");
        QTest::newRow("sign-in event") << "sign-in" << std::optional<QString>(kEmail)
                                       << "Paired successfully with surveyor@example.in!";
        QTest::newRow("LAN pairing event") << "lan" << std::optional<QString>(kEmail)
                                           << "Paired successfully with surveyor@example.in!";
        QTest::newRow("account without e-mail") << "lan" << std::optional<QString>() << "Pairing successful!";
    }

    void aSignInOnAnyRoadCompletesWithTheSignedInAccount()
    {
        QFETCH(QString, road);
        QFETCH(std::optional<QString>, accountEmail);
        QFETCH(QString, snackBar);
        PairingScreen screen(PairingScreen::Later);
        screen.fixture.preferences.setString("paired_email", "earlier@example.in");
        screen.addAccount(kUid, accountEmail);
        // The account is signed in before the screen exists and the queued events are drained, so
        // the screen misses the sign-in event. The emitted onAuthSuccess alone must then complete
        // the pairing with the account already signed in.
        if (road == "lan") {
            // The LAN route signs the account in before it tells the screens; only its event is left.
            screen.fixture.signIn(kUid);
            QVERIFY(testing_support::runQueuedEvents());  // its sign-in event has gone by
            screen.show();
            QVERIFY(screen.waitUntilPolled());
            emit screen.fixture.context().serverEvents().onAuthSuccess(kUid);
        } else {
            screen.show();
            QVERIFY(screen.waitUntilPolled());
            screen.fixture.signIn(kUid);
        }
        QTRY_VERIFY(screen.dashboard());
        QCOMPARE(screen.dashboard()->initialTabIndex(), 2);
        QCOMPARE(screen.preference("paired_uid"), kUid);
        QCOMPARE(screen.preference("paired_email"), accountEmail.value_or("earlier@example.in"));
        QCOMPARE(screen.fixture.context().snackBars().text(), snackBar);
        QTRY_VERIFY(screen.document("users/u1/devices/desktop").exists);
    }

    // onAuthSuccess for u9 arrives with nobody signed in. u9 is stored with no e-mail, the generic
    // snack bar shows, and the announcement restarts.
    void aLanPairingWithoutAnAccountUsesTheEventsUid()
    {
        PairingScreen screen;
        QVERIFY(screen.waitUntilPolled());
        testing_support::CapturedOutput output;
        emit screen.fixture.context().serverEvents().onAuthSuccess("u9");

        // Nobody is signed in, so the cloud refuses the device document; the pairing still counts.
        QTRY_VERIFY(screen.dashboard());
        QCOMPARE(screen.preference("paired_uid"), QStringLiteral("u9"));
        QCOMPARE(screen.preference("paired_email"), kAbsent);
        QCOMPARE(screen.fixture.context().snackBars().text(), QStringLiteral("Pairing successful!"));
        QTRY_VERIFY(announcementRestarted(output.text()));
    }

    // Completing with an empty uid still opens the dashboard and shows the generic snack bar, but
    // stores no uid or e-mail and starts no announcement.
    void anEmptyUidStoresAndAnnouncesNothingYetOpensTheDashboard()
    {
        PairingScreen screen;
        QVERIFY(screen.waitUntilPolled());
        testing_support::CapturedOutput output;
        await(screen.state->_completePairing(QString(), QString()));

        QVERIFY(screen.dashboard());
        QCOMPARE(screen.preference("paired_uid"), kAbsent);
        QCOMPARE(screen.preference("paired_email"), kAbsent);
        QCOMPARE(screen.fixture.context().snackBars().text(), QStringLiteral("Pairing successful!"));
        {
            // An announcement of our own through the same daemon connection ends after one started before it.
            testing_support::CapturedOutput apart;
            // The witness uses the fixture's dnsSd connection; awaiting its start and stop lets an
            // announcement started before it finish first, so the check below is not made too
            // early.
            MdnsService witness(screen.fixture.dnsSd);
            await(witness.start(QStringLiteral("witness")));
            await(witness.stop());
        }
        QVERIFY(!announcementRestarted(output.text()));
    }

    // A sign-out leaves the server listening for the old account; the phone's disconnect stops it. The next
    // pairing hands the server the new account at once, and starts it before announcing it.
    void aCompletedPairingReachesTheUploadServer_data()
    {
        QTest::addColumn<bool>("stoppedByDisconnect");
        QTest::newRow("after a sign-out") << false;
        QTest::newRow("after the phone's disconnect") << true;
    }

    // The server is started for u-old and, in one row, stopped again. The completion sets the
    // server's uid to u-new before its first suspension, checked here before the await. Afterwards
    // the server listens. A listening line appears only when it was restarted, and it comes before
    // any MdnsService line. /ping answers with u-new.
    void aCompletedPairingReachesTheUploadServer()
    {
        QFETCH(bool, stoppedByDisconnect);
        PairingScreen screen(PairingScreen::Later);
        HttpServerService &server = screen.fixture.context().server();
        await(server.start());
        server.setPairedUid(QStringLiteral("u-old"));
        if (stoppedByDisconnect)
            await(server.stop());
        screen.show();
        QVERIFY(screen.waitUntilPolled());

        testing_support::CapturedOutput output;
        auto completion = screen.state->_completePairing(QString(), QStringLiteral("u-new"));
        // Checked before awaiting: the uid must change during the call itself, not when the
        // coroutine resumes.
        QCOMPARE(server.pairedUid(), QStringLiteral("u-new"));
        await(std::move(completion));
        QTRY_VERIFY(announcementRestarted(output.text()));
        QVERIFY(server.isListening());
        const int serverLine = output.text().indexOf(QStringLiteral("HttpServerService: Upload server listening"));
        QCOMPARE(serverLine >= 0, stoppedByDisconnect);
        QVERIFY2(serverLine < output.text().indexOf(QStringLiteral("MdnsService: ")), qPrintable(output.text()));

        const auto ping = testing_support::fetch(server.serverPort(), "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->json().value("uid", std::string()), std::string("u-new"));
    }

    // A token completion for u1 is held while it waits for its sign-in. A direct completion for
    // u2, a server event for u2 and a phone answer with a u2 token then arrive. The navigator
    // changes screen once and the snack bar changes once, and u1 stays stored.
    void aSecondRoadWhileACompletionRunsHasNoEffect()
    {
        PairingScreen screen;
        screen.addAccount(kUid, kEmail);
        screen.addAccount("u2", "two@example.in");
        QVERIFY(screen.waitUntilPolled());
        QSignalSpy screenChanges(&screen.navigator(), &app::Navigator::currentScreenChanged);
        QSignalSpy snackBars(&screen.fixture.context().snackBars(), &app::SnackBarMessenger::changed);

        // The token completion waits for its sign-in; the other roads arrive meanwhile.
        auto completion = screen.state->_completePairing(QString(), QString(), screen.fixture.admin.mintCustomToken(kUid));
        // Right after the call the first completion is already in its sign-in step, so the roads
        // that follow find it running.
        QCOMPARE(screen.state->statusLine(), QStringLiteral("Signing into Firebase..."));
        await(screen.state->_completePairing("two@example.in", "u2"));
        emit screen.fixture.context().serverEvents().onAuthSuccess("u2");
        screen.answer({{"status", "authorized"}, {"token", screen.fixture.admin.mintCustomToken("u2")}});
        await(std::move(completion));

        QVERIFY(screen.dashboard());
        // Four polls give the u2 answer written to the session document time to act, had anything
        // still been polling it.
        screen.waitTicks(4);
        QCOMPARE(screenChanges.count(), 1);
        QCOMPARE(snackBars.count(), 1);
        QCOMPARE(screen.preference("paired_uid"), kUid);
        QCOMPARE(screen.preference("paired_email"), kEmail);
    }

    // Two overlapping starts each take a new session id during the call, so the paths differ
    // before either is awaited. They are awaited in reverse order. One session document remains,
    // the newest. Authorising the first session later changes nothing, while answering the current
    // one completes.
    void onlyTheNewestOfOverlappingStartsIsPolled()
    {
        PairingScreen screen;
        QVERIFY(screen.waitUntilPolled());
        // Two presses while the first one's document write is still under way.
        auto first = screen.state->_startPairingSession();
        const QString firstSession = screen.sessionPath();
        auto second = screen.state->_startPairingSession();
        const QString newestSession = screen.sessionPath();
        QVERIFY(firstSession != newestSession);
        await(std::move(second));
        await(std::move(first));
        QVERIFY(screen.state->isPolling());
        QCOMPARE(screen.sessions().size(), std::size_t(1));
        QCOMPARE(screen.sessions().front().id, screen.state->sessionId().value_or(QString()));

        // The phone authorises the first session after all: nothing polls it any more.
        await(screen.fixture.admin.database().setDocument(
            firstSession, {{"status", "authorized"}, {"token", screen.fixture.admin.mintCustomToken(kUid)}}));
        screen.waitTicks(6);
        QCOMPARE(screen.navigator().currentView(), QStringLiteral("PairingView"));

        screen.answer({{"status", "authorized"}, {"token", screen.fixture.admin.mintCustomToken(kUid)}});
        QTRY_VERIFY(screen.dashboard());
    }

    void theTeardownEndsTheSessionEvenDuringItsStart_data()
    {
        QTest::addColumn<bool>("duringTheWrite");
        QTest::newRow("polled session") << false;
        QTest::newRow("document write under way") << true;
    }

    // Replacing the screen stops polling at once, and the state is deleted later with its timers.
    // After four poll periods no session document is left, whether the start's write had finished
    // or not. A later sign-in reaches the new dashboard but stores no paired uid.
    void theTeardownEndsTheSessionEvenDuringItsStart()
    {
        QFETCH(bool, duringTheWrite);
        PairingScreen screen;
        if (!duringTheWrite)
            QVERIFY(screen.waitUntilPolled());
        screen.navigator().replaceWith<app::DashboardScreenState>(screen.fixture.context(), 0, false);
        QVERIFY(!screen.state->isPolling());
        QTRY_VERIFY(!screen.state);  // deleted after its teardown, with its timers
        screen.waitTicks(4);
        QVERIFY(screen.sessions().empty());

        // A sign-in now no longer reaches the old screen.
        screen.fixture.signIn(kUid);
        QTRY_COMPARE(screen.dashboard()->pairedUid(), kUid);  // the sign-in has reached the screens
        QCOMPARE(screen.preference("paired_uid"), kAbsent);
    }

    // The screen is replaced by a dashboard on tab 1 while the token completion waits for its
    // sign-in. The completion still stores u1 and writes the device document. It leaves the
    // current screen as it is and shows no snack bar.
    void aTeardownDuringTheSignInStillStoresTheAccountButOpensNothing()
    {
        PairingScreen screen;
        screen.addAccount(kUid, kEmail);
        QVERIFY(screen.waitUntilPolled());
        auto completion = screen.state->_completePairing(QString(), QString(), screen.fixture.admin.mintCustomToken(kUid));
        auto &other = screen.navigator().replaceWith<app::DashboardScreenState>(screen.fixture.context(), 1, false);
        await(std::move(completion));

        QCOMPARE(screen.preference("paired_uid"), kUid);
        QCOMPARE(screen.navigator().currentScreen(), &other);
        QVERIFY(!screen.fixture.context().snackBars().isVisible());
        QTRY_VERIFY(screen.document("users/u1/devices/desktop").exists);
    }
};

QTEST_GUILESS_MAIN(PairingScreenTest)
#include "tst_pairing_screen.moc"
