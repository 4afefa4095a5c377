/*
 * Tests the local account client's custom-token sign-in. A valid token yields the stored account
 * record, while each malformed, expired, wrongly signed or altered token fails with
 * invalid-custom-token and leaves the earlier sign-in in place. Other cases cover sign-out, the
 * signed-in state surviving a restart in an owner-only file, and a project secret that is stable
 * per folder. Tokens are assembled by hand so that each part can be spoiled on its own.
 */
#include "local_cloud_fixture.h"

#include "platform/local_cloud/custom_token.h"
#include "platform/local_cloud/project_secret.h"
#include "tests/support/event_waits.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QSignalSpy>

using namespace cloud_testing;

// Declared here and registered in initTestCase, so QSignalSpy can record authStateChanged's
// argument and the tests can read it back with value().
Q_DECLARE_METATYPE(std::optional<cloud::Account>)

namespace {

QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token put together by hand, so that each part can be wrong on its own.
QString craftToken(const QByteArray &header, const QByteArray &claims, const QByteArray &secret)
{
    // The signature is an HMAC-SHA256 over the exact text "header.claims", keyed with the given
    // secret.
    const QByteArray input = base64Url(header) + '.' + base64Url(claims);
    return QString::fromLatin1(
        input + '.' + base64Url(QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256)));
}

QByteArray claimsJson(const QString &uid, qint64 iat, qint64 exp)
{
    return QStringLiteral(R"({"uid":"%1","iat":%2,"exp":%3})").arg(uid).arg(iat).arg(exp).toUtf8();
}

// Masking a file's permissions with these bits gives no flags exactly when only the owner has
// access.
const QFile::Permissions kGroupOrOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                                           | QFile::WriteOther | QFile::ExeOther;

const QByteArray kHs256Header = R"({"alg":"HS256","typ":"JWT"})";

}  // namespace

class AccountClientTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qRegisterMetaType<std::optional<cloud::Account>>(); }

    void validTokenSignsInWithTheAccountRecord()
    {
        LocalCloud cloud;
        await(cloud.admin.saveAccount({"u1", QString("ravi@example.in"), QString("Ravi Kumar"), QString("+911234567890")}));
        QSignalSpy changes(&cloud.accounts, &cloud::AccountClient::authStateChanged);
        QCOMPARE(cloud.accounts.currentAccount(), std::nullopt);

        const cloud::Account account = cloud.signIn("u1");
        const cloud::Account expected{"u1", QString("ravi@example.in"), QString("Ravi Kumar"), QString("+911234567890")};
        QCOMPARE(account, expected);
        QCOMPARE(cloud.accounts.currentAccount(), std::optional(expected));
        // QTRY_COMPARE polls the event loop, so a change signal delivered on a later turn is still
        // counted.
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].value<std::optional<cloud::Account>>(), std::optional(expected));
    }

    void accountWithoutRecordHasOnlyItsUid()
    {
        LocalCloud cloud;
        const cloud::Account account = cloud.signIn("no-record");
        QCOMPARE(account, (cloud::Account{"no-record", std::nullopt, std::nullopt, std::nullopt}));
    }

    void rejectedTokens_data()
    {
        QTest::addColumn<QString>("token");
        // Signs with the secret of the shared folder that rejectedTokens uses, so these rows fail
        // only for the one fault each carries.
        const QByteArray secret = local_cloud::loadOrCreateProjectSecret(local_cloud::CloudFolder(folderPath()));
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const QString good = craftToken(kHs256Header, claimsJson("u9", now, now + 3600), secret);
        // The good token is never a row itself; its header and signature parts are reused to build
        // the spliced and truncated rows.
        const QStringList parts = good.split('.');

        QTest::newRow("another project's secret")
            << craftToken(kHs256Header, claimsJson("u9", now, now + 3600), QByteArray(32, 'x'));
        QTest::newRow("expired") << craftToken(kHs256Header, claimsJson("u9", now - 7200, now - 3600), secret);
        // exp minus iat is 3601 seconds here, one more than the 3600 seconds of the other
        // hour-long tokens.
        QTest::newRow("valid longer than an hour")
            << craftToken(kHs256Header, claimsJson("u9", now, now + 3601), secret);
        QTest::newRow("issued in the future")
            << craftToken(kHs256Header, claimsJson("u9", now + 3000, now + 3600), secret);
        // Header and signature come from the good token, but the claims name another uid, so the
        // signature no longer matches the text it covers.
        QTest::newRow("claims changed after signing")
            << parts[0] + '.' + QString::fromLatin1(base64Url(claimsJson("admin", now, now + 3600))) + '.' + parts[2];
        QTest::newRow("unsigned (alg none)")
            << QString::fromLatin1(base64Url(R"({"alg":"none"})") + '.' + base64Url(claimsJson("u9", now, now + 60)) + '.');
        QTest::newRow("another algorithm")
            << craftToken(R"({"alg":"HS512","typ":"JWT"})", claimsJson("u9", now, now + 3600), secret);
        QTest::newRow("no uid") << craftToken(kHs256Header, QStringLiteral(R"({"iat":%1,"exp":%2})").arg(now).arg(now + 60).toUtf8(), secret);
        QTest::newRow("empty uid") << craftToken(kHs256Header, claimsJson("", now, now + 60), secret);
        QTest::newRow("uid not a text")
            << craftToken(kHs256Header, QStringLiteral(R"({"uid":7,"iat":%1,"exp":%2})").arg(now).arg(now + 60).toUtf8(), secret);
        QTest::newRow("exp not a number")
            << craftToken(kHs256Header, QStringLiteral(R"({"uid":"u9","iat":%1,"exp":"%2"})").arg(now).arg(now + 60).toUtf8(), secret);
        QTest::newRow("claims not JSON") << craftToken(kHs256Header, "uid=u9", secret);
        QTest::newRow("two parts") << parts[0] + '.' + parts[1];
        QTest::newRow("four parts") << good + ".x";
        QTest::newRow("not base64url") << parts[0] + ".*&^." + parts[2];
        QTest::newRow("empty") << QString();
        QTest::newRow("huge") << QString(20000, 'a');
    }

    // Each row first signs in u0 on the shared folder, then checks that the bad token fails
    // without changing the account or emitting a signal.
    void rejectedTokens()
    {
        QFETCH(QString, token);
        const local_cloud::CloudFolder folder(folderPath());
        local_cloud::LocalAccountClient accounts(folder);
        local_cloud::LocalCloudAdmin admin(folder);
        QSignalSpy changes(&accounts, &cloud::AccountClient::authStateChanged);
        await(accounts.signInWithCustomToken(admin.mintCustomToken("u0")));
        QTRY_COMPARE(changes.size(), 1);
        changes.clear();

        const auto error = errorOf(accounts.signInWithCustomToken(token));
        QVERIFY(error);
        QCOMPARE(error->plugin(), QStringLiteral("firebase_auth"));
        QCOMPARE(error->code(), QStringLiteral("invalid-custom-token"));
        const QString text = QString::fromUtf8(error->what());
        // The error text must not echo the token or, when it has eight or more characters, its
        // last dot-separated part. The "four parts" row ends in "x", one character, so only the
        // whole-token check applies there.
        QVERIFY(token.isEmpty() || !text.contains(token));
        QVERIFY(token.section('.', -1).size() < 8 || !text.contains(token.section('.', -1)));
        // The earlier sign-in stands.
        QCOMPARE(accounts.currentAccount()->uid, QStringLiteral("u0"));
        // Lets queued events run, so that a late authStateChanged from the failed sign-in would be
        // counted.
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(changes.size(), 0);
    }

    void expiryFollowsTheClock()
    {
        LocalCloud cloud;
        const qint64 issued = 1'800'000'000;
        // A fixed issue time and clients with injected clocks let expiry be tested without
        // waiting.
        const QString token = local_cloud::mintCustomToken(
            local_cloud::loadOrCreateProjectSecret(cloud.folder), "u1", issued, local_cloud::kMaxTokenLifetimeSeconds);
        // The two clocks are one second apart, an hour after issue: the later one must reject the
        // token and the earlier one accept it.
        local_cloud::LocalAccountClient late(cloud.folder, [&] { return issued + 3600; });
        QCOMPARE(errorOf(late.signInWithCustomToken(token))->code(), QStringLiteral("invalid-custom-token"));
        local_cloud::LocalAccountClient inTime(cloud.folder, [&] { return issued + 3599; });
        QCOMPARE(await(inTime.signInWithCustomToken(token)).uid, QStringLiteral("u1"));
    }

    void signOutForgetsTheAccount()
    {
        LocalCloud cloud;
        QSignalSpy changes(&cloud.accounts, &cloud::AccountClient::authStateChanged);
        cloud.signIn("u1");
        QTRY_COMPARE(changes.size(), 1);
        changes.clear();
        await(cloud.accounts.signOut());
        QCOMPARE(cloud.accounts.currentAccount(), std::nullopt);
        QTRY_COMPARE(changes.size(), 1);
        QCOMPARE(changes[0][0].value<std::optional<cloud::Account>>(), std::nullopt);
        // Sign-out removes the stored auth state, so a client started on the same folder begins
        // signed out.
        QVERIFY(!QFile::exists(cloud.folder.authStateFile()));

        local_cloud::LocalAccountClient restarted(cloud.folder);
        QCOMPARE(restarted.currentAccount(), std::nullopt);

        // Signing out while nobody is signed in is no change.
        await(cloud.accounts.signOut());
        // The second sign-out must emit nothing, so the count stays at the one change from before.
        QVERIFY(testing_support::runQueuedEvents());
        QCOMPARE(changes.size(), 1);
    }

    void signedInAccountSurvivesARestart()
    {
        LocalCloud cloud;
        await(cloud.admin.saveAccount({"u1", QString("a@b.in"), std::nullopt, QString("+91")}));
        const cloud::Account account = cloud.signIn("u1");
        {
            // A new client on the same folder already reports the same account right after
            // construction.
            local_cloud::LocalAccountClient restarted(cloud.folder);
            QCOMPARE(restarted.currentAccount(), std::optional(account));
        }
        // Only the owner may read what says who is signed in; the token is not kept.
        QCOMPARE(QFileInfo(cloud.folder.authStateFile()).permissions() & kGroupOrOthers, QFile::Permissions());
        QFile state(cloud.folder.authStateFile());
        QVERIFY(state.open(QIODevice::ReadOnly));
        // Reads the state file back whole to check that none of the token's encoded text was
        // stored with the account.
        QVERIFY(!state.readAll().contains("eyJ"));
    }

    void projectSecretIsPrivateAndStable()
    {
        LocalCloud cloud;
        const QByteArray first = local_cloud::loadOrCreateProjectSecret(cloud.folder);
        QCOMPARE(first.size(), local_cloud::kProjectSecretBytes);
        const QFile::Permissions mode = QFileInfo(cloud.folder.secretFile()).permissions();
        QVERIFY(mode.testFlags(QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(mode & kGroupOrOthers, QFile::Permissions());
        // Loading again from the same folder must give the same bytes, while a fresh folder gets
        // its own secret.
        QCOMPARE(local_cloud::loadOrCreateProjectSecret(cloud.folder), first);

        QTemporaryDir otherDir;
        QVERIFY(local_cloud::loadOrCreateProjectSecret(local_cloud::CloudFolder(otherDir.path())) != first);
    }

    void damagedSecretFailsTheSignIn()
    {
        LocalCloud cloud;
        QFile key(cloud.folder.secretFile());
        QVERIFY(key.open(QIODevice::WriteOnly));
        // Replaces the secret with five bytes. Expecting internal-error rather than
        // invalid-custom-token, though "a.b.c" is itself malformed, shows the damaged secret is
        // what fails.
        key.write("short");
        key.close();
        const auto error = errorOf(cloud.accounts.signInWithCustomToken("a.b.c"));
        QVERIFY(error);
        QCOMPARE(error->code(), QStringLiteral("internal-error"));
    }

private:
    // One cloud folder for the whole table of rejected tokens, so the rows can sign with its secret.
    QString folderPath() const { return _shared.path() + QStringLiteral("/cloud"); }
    QTemporaryDir _shared;
};

// Runs the tests under a QCoreApplication, which is enough for the signals and queued events used
// here.
QTEST_GUILESS_MAIN(AccountClientTest)
#include "tst_account_client.moc"
