/*
 * Drives the pairing screen through a ViewHarness on an AppFixture. Each case builds a
 * PairingView, which stores an account in the local cloud and replaces the navigator's screen with
 * a PairingScreenState, then waits for the waiting text before acting. The first case checks that
 * the drawn code carries the state's qrText and screenshots it. When a display and a phone
 * simulator are available, it feeds that screenshot to the simulator and expects the dashboard.
 * The other cases call _completePairing directly, with a minted token or a bad one, to check the
 * success panel and the failure text.
 */
#include "app/core/app_context.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_screen_state.h"
#include "tests/support/app_fixture.h"
#include "tests/support/await.h"
#include "tests/support/display_test.h"
#include "tests/support/view_harness.h"

#include <QProcess>
#include <QQuickItem>
#include <QtTest>

using testing_support::AppFixture;
using testing_support::await;
using testing_support::ViewHarness;

namespace {

// Uid of the saved account; the simulator is told to authorise the session for this same uid.
const QString kUid = QStringLiteral("u1");
const QString kEmail = QStringLiteral("surveyor@example.in");
// Upper bound for the simulator process: 30 s before waitForFinished gives up.
constexpr int kPhoneSimTimeoutMs = 30'000;

// Members are built in declaration order, so fixture must stay above harness, which takes its
// context; state is only set once both exist.
struct PairingView {
    PairingView()
    {
        // The account is stored before the screen exists, and its email is the one the success
        // message in the first case names.
        await(fixture.admin.saveAccount({kUid, kEmail, std::nullopt, std::nullopt}));
        // QPointer becomes null if the navigator destroys this state, rather than dangling.
        state = &fixture.context().navigator().replaceWith<app::PairingScreenState>(fixture.context());
    }

    AppFixture fixture;
    ViewHarness harness{fixture.context()};
    QPointer<app::PairingScreenState> state;
};

}  // namespace

class PairingViewTest : public QObject {
    Q_OBJECT

private slots:
    void theQrCodeOnScreenPairsThePhone()
    {
        PairingView view;
        // QTRY polls because the view renders after the state is created.
        QTRY_VERIFY(view.harness.shows("Waiting for mobile scan..."));
        for (const char *text : {"Morvantis Computer", "Scan this QR code with your mobile app to pair", "Regenerate QR Code"})
            QVERIFY2(view.harness.shows(text), text);
        const auto *code = view.harness.item("qrCode");
        QVERIFY(code && code->isVisible());
        // The drawn code must encode exactly what the state reports, or a phone would pair with a
        // different session.
        QCOMPARE(code->property("text").toString(), view.state->qrText());
        QCOMPARE(code->size(), QSizeF(250, 250));
        // The screenshot is taken before the display and simulator checks, so it is still recorded
        // on runs that skip the rest; its path is the simulator's input.
        const QString screenshot = view.harness.screenshot("pairing-qr-code");
        // Any QML warning raised while showing the code fails the case.
        QCOMPARE(view.harness.warnings(), QStringList());

        // From here on the case needs a display and the simulator; both checks skip instead of
        // failing.
        MORVANTIS_SKIP_WITHOUT_DISPLAY();
        const QString phoneSim = qEnvironmentVariable("PHONE_SIM");
        if (phoneSim.isEmpty())
            QSKIP("PHONE_SIM names the phone simulator (set by ctest)");
        // The phone reads the code off the screen and authorises the session it names.
        QProcess phone;
        // The simulator shares the fixture's cloud folder, so the authorisation it writes is what
        // the app observes.
        phone.start(phoneSim, {"--cloud-dir", view.fixture.cloudFolder.root(), "scan", screenshot, "--uid", kUid});
        QVERIFY(phone.waitForFinished(kPhoneSimTimeoutMs));
        // Standard error becomes the failure message when the simulator exits non-zero.
        QVERIFY2(phone.exitCode() == 0, phone.readAllStandardError().constData());
        // The simulator prints the session id it read; value_or("") compares an absent session as
        // empty instead of throwing.
        QCOMPARE(QString::fromUtf8(phone.readAllStandardOutput()).trimmed(), view.state->sessionId().value_or(""));

        // QTRY because the app reacts to the cloud write asynchronously.
        QTRY_COMPARE(view.fixture.context().navigator().currentView(), QStringLiteral("DashboardView"));
        QTRY_VERIFY(view.harness.shows("Paired successfully with surveyor@example.in!"));
    }

    void theSuccessPanelReplacesTheCodeWhileTheDashboardOpens()
    {
        PairingView view;
        QTRY_VERIFY(view.harness.shows("Waiting for mobile scan..."));

        // Until its sign-in ends, the completion shows the success panel.
        auto completion =
            view.state->_completePairing(QString(), QString(), view.fixture.admin.mintCustomToken(kUid));
        // Each text is checked separately, and QVERIFY2 names the missing one.
        for (const char *text : {"पेयरिंग सफल हो गई है!", "सफलतापूर्वक कनेक्ट हो गया!", "डैशबोर्ड खोला जा रहा है...",
                                 "Signing into Firebase..."})
            QVERIFY2(view.harness.shows(QString::fromUtf8(text)), text);
        QVERIFY(!view.harness.shows("Regenerate QR Code"));
        QVERIFY(!view.harness.shows("Scan this QR code with your mobile app to pair"));
        QVERIFY(!view.harness.item("qrCode")->isVisible());
        // Captured while the completion is still pending, before the panel gives way to the
        // dashboard.
        view.harness.screenshot("pairing-success", std::chrono::milliseconds(0));

        // Awaiting lets the sign-in finish, after which the navigator has already moved, so a
        // plain QCOMPARE suffices.
        await(std::move(completion));
        QCOMPARE(view.fixture.context().navigator().currentView(), QStringLiteral("DashboardView"));
        QCOMPARE(view.harness.warnings(), QStringList());
    }

    void aFailureShowsItsTextUnderTheOldCode()
    {
        PairingView view;
        QTRY_VERIFY(view.harness.shows("Waiting for mobile scan..."));
        // A malformed token makes the completion fail, which puts the old code back with an error.
        await(view.state->_completePairing(QString(), QString(), QStringLiteral("not-a-token")));

        const QStringList texts = view.harness.visibleTexts();
        // Only the prefix is fixed, since the failure detail follows it; on failure all visible
        // texts are printed joined by bars.
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [](const QString &text) { return text.startsWith("Pairing failed: "); }),
                 qPrintable(texts.join(" | ")));
        QVERIFY(view.harness.shows("Regenerate QR Code"));
        QVERIFY(view.harness.shows("Scan this QR code with your mobile app to pair"));
        QVERIFY(view.harness.item("qrCode")->isVisible());
        view.harness.screenshot("pairing-failed");
        QCOMPARE(view.harness.warnings(), QStringList());
    }
};

MORVANTIS_DISPLAY_TEST_MAIN(PairingViewTest)
#include "tst_pairing_view.moc"
