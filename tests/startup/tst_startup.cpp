#include "app/ui/startup.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/settings_preferences.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using testing_support::await;

namespace {

// A fixed clock makes every token deterministic: a test can rebuild the expected token with
// app::makePairingToken(kNow, uid).
constexpr qint64 kNow = 1'700'000'000'123'456;  // microseconds

// The real store, but a write of one key fails as a full disk would.
class FailingWrites final : public platform::Preferences {
public:
    FailingWrites(platform::Preferences &store, QString failingKey) : _store(store), _failingKey(std::move(failingKey)) {}
    bool contains(const QString &key) const override { return _store.contains(key); }
    std::optional<QString> string(const QString &key) const override { return _store.string(key); }
    std::optional<bool> boolean(const QString &key) const override { return _store.boolean(key); }
    // The comma operator runs check first, so a throw for the failing key leaves the wrapped store
    // unwritten. This is why the token key stays absent in aFailedTokenWriteSkipsDnsSd.
    void setString(const QString &key, const QString &value) override { check(key), _store.setString(key, value); }
    void setBool(const QString &key, bool value) override { check(key), _store.setBool(key, value); }
    // Removals are passed through unchecked; only setString and setBool can fail.
    void remove(const QString &key) override { _store.remove(key); }

private:
    // Matches the key exactly; every other key is written through to the real store.
    void check(const QString &key) const
    {
        if (key == _failingKey)
            throw platform::PreferencesError("No space left on device");
    }
    platform::Preferences &_store;
    QString _failingKey;
};

// One start-up with its own preferences and autostart folder; the services are recorded, not run.
struct Startup {
    QTemporaryDir folder;
    // Declared after `folder`, so the temporary folder exists by the time this file path is taken.
    platform::SettingsPreferences store{folder.filePath(QStringLiteral("prefs.ini"))};
    // Points at `store` by default; a test may swap in a wrapper such as FailingWrites before
    // run().
    platform::Preferences *preferences = &store;
    platform::AutostartEntry autostart;
    const QString program = QStringLiteral("/opt/morvantis/quellaborne_desktop");

    bool cloudFails = false;
    bool rootScreenFails = false;
    // The DNS-SD start ends when this timer fires, with a failure; until then it is being established.
    QTimer *dnsSdEnd = nullptr;
    bool dnsSdEnded = false;
    QStringList steps;
    std::optional<QString> serverPairedUid;
    QStringList dnsSdTokens;
    // Whether the first start's registration was on the disk when the upload server started.
    bool registeredBeforeServer = false;

    Startup()
    {
        // Set before the entry is set up, so the autostart folder falls under the temporary
        // folder; aFailedRegistrationIsTriedAgainNextTime blocks config/autostart there.
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
        autostart.setup(QStringLiteral("Morvantis Computer"), program);
    }

    void run()
    {
        app::StartupParts parts;
        parts.autostart = &autostart;
        parts.preferences = preferences;
        parts.executablePath = program;
        parts.initializeTray = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("tray");
            co_return;
        };
        parts.refreshTrayAutoStart = []() -> QCoro::Task<void> { co_return; };
        parts.initializeCloud = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("cloud");
            if (cloudFails)
                throw std::runtime_error("[core/duplicate-app] A Firebase App named \"[DEFAULT]\" already exists");
            co_return;
        };
        parts.enableOfflinePersistence = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("persistence");
            co_return;
        };
        parts.startUploadServer = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("server");
            // Either the registration or the stored marker counts. The first-start test expects
            // false, which means the server is started before the registration's disk writes
            // happen.
            registeredBeforeServer = autostart.isEnabled() || store.contains(app::kPrefAutostartEnabled);
            co_return;
        };
        parts.setServerPairedUid = [this](const QString &uid) { serverPairedUid = uid; };
        parts.startDnsSd = [this](QString token) -> QCoro::Task<void> {
            steps << QStringLiteral("dnssd");
            dnsSdTokens << token;
            // Without a timer the step returns at once. With one it stays suspended until the
            // timeout, then fails.
            if (QTimer *end = dnsSdEnd) {
                co_await qCoro(end, &QTimer::timeout);
                dnsSdEnded = true;
                throw std::runtime_error("the service Morvantis-mv-x was not established in time");
            }
        };
        parts.nowMicroseconds = [] { return kNow; };
        parts.runRootScreen = [this]() -> QCoro::Task<void> {
            steps << QStringLiteral("root");
            if (rootScreenFails)
                throw std::runtime_error("qrc:/Main.qml:3 Type Theme unavailable");
            co_return;
        };
        // Blocks until app::main's task ends. A DNS-SD start still suspended on its timer is not
        // part of that wait.
        await(app::main(std::move(parts)));
    }
};

// The order main runs its steps in when nothing is skipped. Tests compare against it even when a
// step throws.
const QStringList kAllSteps{"tray", "cloud", "persistence", "server", "dnssd", "root"};

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void aFirstStartRegistersAndMakesAToken()
    {
        Startup startup;
        testing_support::CapturedOutput output;
        startup.run();

        QVERIFY(startup.autostart.isEnabled());
        QCOMPARE(startup.store.boolean(app::kPrefAutostartEnabled), std::optional<bool>(true));
        QVERIFY2(!startup.registeredBeforeServer, "the upload server waited for the registration's disk writes");
        const QString token = startup.store.string(app::kPrefPairingToken).value_or(QString());
        QVERIFY(token.startsWith(QStringLiteral("mv-")));
        // With no paired uid stored, the token is made from an empty uid.
        QCOMPARE(token, app::makePairingToken(kNow, QString()));
        QCOMPARE(startup.dnsSdTokens, QStringList{token});
        QVERIFY(!startup.serverPairedUid);
        QCOMPARE(startup.steps, kAllSteps);
        // No window was given: that step alone fails, with its label.
        QVERIFY2(output.text().startsWith(QStringLiteral("Window manager initialization error: ")), qPrintable(output.text()));
        // Exactly one line of output: the window error is the only logged failure.
        QCOMPARE(output.text().count(u'\n'), 1);
    }

    void aStoredAutostartMarkerLeavesTheRegistrationAlone_data()
    {
        QTest::addColumn<bool>("marker");
        QTest::addColumn<bool>("registered");
        QTest::newRow("false, not registered") << false << false;
        QTest::newRow("false, registered") << false << true;
        QTest::newRow("true, removed since") << true << false;
        QTest::newRow("true, registered") << true << true;
    }

    // For all four rows, a stored marker means start-up neither registers nor unregisters, and it
    // leaves the marker's value as it was.
    void aStoredAutostartMarkerLeavesTheRegistrationAlone()
    {
        QFETCH(bool, marker);
        QFETCH(bool, registered);
        Startup startup;
        startup.store.setBool(app::kPrefAutostartEnabled, marker);
        if (registered)
            startup.autostart.enable();
        startup.run();
        QCOMPARE(startup.autostart.isEnabled(), registered);
        QCOMPARE(startup.store.boolean(app::kPrefAutostartEnabled), std::optional<bool>(marker));
    }

    void aFailedRegistrationIsTriedAgainNextTime()
    {
        Startup startup;
        // A plain file where the autostart folder would go makes creating that folder fail, so
        // registration errors out.
        QFile blocker(startup.folder.filePath(QStringLiteral("config/autostart")));
        QVERIFY(QDir().mkpath(startup.folder.filePath(QStringLiteral("config"))));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        testing_support::CapturedOutput output;
        startup.run();
        QVERIFY(output.text().contains(QStringLiteral("Start with desktop session registration error: cannot create")));
        // No marker is written after a failed registration, so the next start sees no marker and
        // tries again.
        QVERIFY(!startup.store.contains(app::kPrefAutostartEnabled));
        QCOMPARE(startup.steps, kAllSteps);
    }

    void theStoredTokenAndPairedAccount_data()
    {
        QTest::addColumn<std::optional<QString>>("storedToken");
        QTest::addColumn<std::optional<QString>>("pairedUid");
        QTest::addColumn<QString>("expectedToken");
        const QString fresh = app::makePairingToken(kNow, QString());
        QTest::newRow("absent") << std::optional<QString>() << std::optional<QString>() << fresh;
        // An empty stored token is treated as absent and replaced by a fresh one.
        QTest::newRow("empty") << std::optional<QString>(QString()) << std::optional<QString>() << fresh;
        QTest::newRow("kept") << std::optional<QString>("mv-kept") << std::optional<QString>() << "mv-kept";
        // A stored token is kept even when an account has since been paired.
        QTest::newRow("kept after pairing")
            << std::optional<QString>("mv-kept") << std::optional<QString>("uid-42") << "mv-kept";
        QTest::newRow("made for the paired account")
            << std::optional<QString>() << std::optional<QString>("uid-42") << app::makePairingToken(kNow, "uid-42");
    }

    void theStoredTokenAndPairedAccount()
    {
        QFETCH(std::optional<QString>, storedToken);
        QFETCH(std::optional<QString>, pairedUid);
        QFETCH(QString, expectedToken);
        Startup startup;
        if (storedToken)
            startup.store.setString(app::kPrefPairingToken, *storedToken);
        if (pairedUid)
            startup.store.setString(app::kPrefPairedUid, *pairedUid);
        startup.run();
        QCOMPARE(startup.store.string(app::kPrefPairingToken), std::optional<QString>(expectedToken));
        QCOMPARE(startup.dnsSdTokens, QStringList{expectedToken});
        // The server gets the stored paired uid when there is one, and is not called otherwise.
        QCOMPARE(startup.serverPairedUid, pairedUid);
    }

    void aFailedCloudStillStartsTheServerAndDnsSd()
    {
        Startup startup;
        startup.cloudFails = true;
        testing_support::CapturedOutput output;
        startup.run();
        // The cloud failure is logged, yet persistence, server, DNS-SD and root all still run.
        QCOMPARE(startup.steps, kAllSteps);
        QVERIFY(output.text().contains(
            QStringLiteral("Cloud app initialization error: [core/duplicate-app] A Firebase App named")));
    }

    void aFailedRootScreenIsLogged()
    {
        Startup startup;
        startup.rootScreenFails = true;
        testing_support::CapturedOutput output;
        startup.run();
        QCOMPARE(startup.steps, kAllSteps);
        QVERIFY(output.text().contains(QStringLiteral("Root screen error: qrc:/Main.qml:3 Type Theme unavailable")));
    }

    void theRootScreenDoesNotWaitForTheAnnouncementToBeEstablished()
    {
        Startup startup;
        // Not started yet, so DNS-SD stays pending through the whole of run().
        QTimer end;
        end.setSingleShot(true);
        startup.dnsSdEnd = &end;
        testing_support::CapturedOutput output;
        startup.run();
        QCOMPARE(startup.steps, kAllSteps);
        QVERIFY(!startup.dnsSdEnded);

        // Its failure still comes out, under the step's label.
        end.start(0);
        QTRY_VERIFY(startup.dnsSdEnded);
        QTRY_VERIFY2(output.text().contains(QStringLiteral(
                         "MdnsService start error: the service Morvantis-mv-x was not established in time")),
                     qPrintable(output.text()));
    }

    void aFailedTokenWriteSkipsDnsSd()
    {
        Startup startup;
        // A paired uid is stored so that a call to setServerPairedUid would show up.
        startup.store.setString(app::kPrefPairedUid, QStringLiteral("uid-42"));
        FailingWrites failing(startup.store, app::kPrefPairingToken);
        startup.preferences = &failing;
        testing_support::CapturedOutput output;
        startup.run();

        QVERIFY(startup.dnsSdTokens.isEmpty());
        QVERIFY2(!startup.serverPairedUid, "the paired uid is set only after the token is stored");
        QVERIFY(!startup.store.contains(app::kPrefPairingToken));
        QVERIFY(output.text().contains(QStringLiteral("MdnsService start error: No space left on device")));
        // Only the DNS-SD step is dropped; the root screen still runs last.
        QCOMPARE(startup.steps.last(), QStringLiteral("root"));
    }

    void theTokensForm_data()
    {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("token");
        // The rows read as "mv-", then the time in base 36, then the uid hash's absolute value in
        // base 36. For example, 36 gives "10" and hash 97 gives "2p" (2·36+25), so the token is
        // "mv-102p". An empty uid contributes "0".
        QTest::newRow("zero, no account") << qint64(0) << "" << "mv-00";
        QTest::newRow("last single digit") << qint64(35) << "" << "mv-z0";
        QTest::newRow("first two digits") << qint64(36) << "" << "mv-100";
        QTest::newRow("a one-letter uid") << qint64(36) << "a" << "mv-102p";  // hash 97
        // The hash of this text is the smallest 32-bit integer: its absolute value does not fit 32 bits.
        QTest::newRow("hash at the 32-bit minimum") << qint64(1) << "polygenelubricants" << "mv-1zik0zk";
        QTest::newRow("negative hash") << qint64(1) << "uid-42" << "mv-1dzb279";  // hash -845362917
    }

    void theTokensForm()
    {
        QFETCH(qint64, now);
        QFETCH(QString, uid);
        QFETCH(QString, token);
        QCOMPARE(app::makePairingToken(now, uid), token);
    }

    void aTodaysTokenNamesTheTimeInItsFirstCharacters()
    {
        // 1.7e15 microseconds take ten base-36 digits; the DNS-SD name carries "mv-" and the first five.
        const QString token = app::makePairingToken(kNow, QStringLiteral("uid-42"));
        // kNow in base 36 is ten characters, so the first five are its leading, most significant
        // digits.
        QCOMPARE(token.left(8), QStringLiteral("mv-") + QString::number(kNow, 36).left(5));
        QCOMPARE(QString::number(kNow, 36).size(), 10);
    }
};

QTEST_GUILESS_MAIN(StartupTest)
#include "tst_startup.moc"
