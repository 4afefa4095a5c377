/*
 * Checks that the default cloud app, built from the built-in options through a factory rooted in a
 * temporary folder, hands out local account, database and functions clients that share one
 * signed-in account. It also checks how a second initialisation of the default app is treated:
 * matching options return the first app, and conflicting ones throw. The cleanup slot clears the
 * default app after each test, so every test starts with no default app.
 */
#include "local_cloud_fixture.h"

#include "platform/local_cloud/local_cloud_app.h"
#include "platform/local_cloud/local_cloud_functions.h"

#include <QRegularExpression>

using cloud::CloudApp;
using cloud::CloudOptions;
using namespace cloud_testing;

class CloudAppTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test. Without it the next test's initializeDefault would meet the previous
    // app and either get it back or throw duplicate-app.
    void cleanup() { CloudApp::setDefault(nullptr); }

    void builtInOptionsHaveTheirForm()
    {
        // Only the shape of the options is checked: a 39-character API key, a 12-digit sender id
        // and non-empty remaining fields.
        const CloudOptions options = local_cloud::builtInCloudOptions();
        QCOMPARE(options.apiKey.size(), 39);
        QVERIFY(QRegularExpression("^\\d{12}$").match(options.messagingSenderId).hasMatch());
        QVERIFY(!options.appId.isEmpty());
        QVERIFY(!options.projectId.isEmpty());
        QVERIFY(!options.authDomain.isEmpty());
        QVERIFY(!options.storageBucket.isEmpty());
    }

    void defaultAppRunsOnTheLocalCloud()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + "/cloud";
        CloudApp &app = CloudApp::initializeDefault(local_cloud::builtInCloudOptions(),
                                                    local_cloud::cloudAppFactory(folder));
        QCOMPARE(&CloudApp::defaultApp(), &app);
        QVERIFY(dynamic_cast<local_cloud::LocalAccountClient *>(&app.auth()));
        QVERIFY(dynamic_cast<local_cloud::LocalCloudDatabase *>(&app.database()));
        QVERIFY(dynamic_cast<local_cloud::LocalCloudFunctions *>(&app.functions()));

        // The database and the functions act for the account signed in on the app's account client.
        local_cloud::LocalCloudAdmin admin{local_cloud::CloudFolder(folder)};
        // Before any sign-in both the read and the function call fail. This shows that the
        // database and the functions consult the app's account client, and not an account of their
        // own.
        QVERIFY(errorOf(app.database().getDocument("users/u1")));
        QVERIFY(errorOf(app.functions().call("confirmDownload", {{"key", "k"}, {"fileId", "f"}})));
        await(app.auth().signInWithCustomToken(admin.mintCustomToken("u1")));
        QVERIFY(!errorOf(app.database().getDocument("users/u1")));
        await(app.functions().call("confirmDownload", {{"key", "k"}, {"fileId", "f"}}));
        // The call's effect is read back through the admin's own database, so the check does not
        // depend on the client that made the call.
        QVERIFY(await(admin.database().getDocument("user_uploads/u1/files/f")).exists);
    }

    void secondInitialisationMustMatch_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("same options") << "" << true;
        // An app id change is tolerated and yields the first app, while a different API key or
        // storage bucket is refused.
        QTest::newRow("another app id") << "appId" << true;
        QTest::newRow("another API key") << "apiKey" << false;
        QTest::newRow("another storage bucket") << "storageBucket" << false;
    }

    void secondInitialisationMustMatch()
    {
        QFETCH(QString, changed);
        QFETCH(bool, accepted);
        QTemporaryDir dir;
        int built = 0;
        // Wraps the real factory to count builds. The final check that built is 1 shows that a
        // second initialisation, accepted or refused, never runs the factory again.
        const auto factory = [&, inner = local_cloud::cloudAppFactory(dir.path())](const CloudOptions &options) {
            ++built;
            return inner(options);
        };
        CloudApp &first = CloudApp::initializeDefault(local_cloud::builtInCloudOptions(), factory);

        CloudOptions second = local_cloud::builtInCloudOptions();
        if (changed == "appId")
            second.appId += "x";
        else if (changed == "apiKey")
            second.apiKey = "AIza" + QString(35, 'z');
        else if (changed == "storageBucket")
            second.storageBucket = "other.objects.invalid";

        if (accepted) {
            QCOMPARE(&CloudApp::initializeDefault(second, factory), &first);
        } else {
            try {
                CloudApp::initializeDefault(second, factory);
                QFAIL("a second app with other options was accepted");
            } catch (const cloud::CloudError &e) {
                QCOMPARE(e.plugin(), QStringLiteral("core"));
                QCOMPARE(e.code(), QStringLiteral("duplicate-app"));
            }
            // A refused initialisation leaves the first app in place as the default.
            QCOMPARE(&CloudApp::defaultApp(), &first);
        }
        QCOMPARE(built, 1);
    }
};

QTEST_GUILESS_MAIN(CloudAppTest)
#include "tst_cloud_app.moc"
