/*
 * Exercises the server's pairing routes, /ping, /auth/token and /disconnect, along with starting
 * and stopping the server. init starts a ServiceHarness whose fake account client knows two
 * tokens, and spies on the auth-success and disconnect signals. postToken and postDisconnect drain
 * queued events after each request, so the spies are current when a test counts them. Tests set
 * the paired uid, the stored preference and the signed-in account in different mixes and check
 * which uid the server answers with or accepts. Failure cases check that an earlier pairing, the
 * preferences and the signals are left as they were.
 */
#include "app/core/services/http_server_service.h"
#include "tests/support/await.h"
#include "tests/support/captured_output.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using testing_support::await;
using testing_support::fetch;
using testing_support::RawHeaders;
using testing_support::RawHttpClient;
using testing_support::RawResponse;
using testing_support::ServiceHarness;

namespace {

const cloud::Account kAsha{"uid-asha", QString("asha@example.in"), std::nullopt, std::nullopt};
// An account with no e-mail, used to show that an empty e-mail does not replace a stored one.
const cloud::Account kRavi{"uid-ravi", std::nullopt, std::nullopt, std::nullopt};

// Waits until events queued by a handler have been delivered.
void deliverQueuedEvents()
{
    // Two passes, so events posted while the first pass runs are delivered by the second.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

}  // namespace

class PairingRoutesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceHarness> _harness;
    // Recreated on each startWith, so the spies watch the current harness's service.
    std::unique_ptr<QSignalSpy> _authEvents;
    std::unique_ptr<QSignalSpy> _disconnectEvents;

    quint16 port() const { return _harness->port(); }

    std::optional<RawResponse> postToken(const QByteArray &body)
    {
        auto response = fetch(port(), "POST", "/auth/token", body, {{"Content-Type", "application/json"}});
        deliverQueuedEvents();
        return response;
    }

    std::optional<RawResponse> postDisconnect(const QByteArray &body, const RawHeaders &headers)
    {
        auto response = fetch(port(), "POST", "/disconnect", body, headers);
        deliverQueuedEvents();
        return response;
    }

    // Tokens are registered only when there is a cloud app whose account client can hold them.
    void startWith(bool withCloudApp)
    {
        _harness = std::make_unique<ServiceHarness>(withCloudApp);
        if (withCloudApp) {
            _harness->auth()->accountsByToken.insert("token-asha", kAsha);
            _harness->auth()->accountsByToken.insert("token-ravi", kRavi);
        }
        _harness->start();
        _authEvents = std::make_unique<QSignalSpy>(&_harness->service().events(), &HttpServerEvents::onAuthSuccess);
        _disconnectEvents = std::make_unique<QSignalSpy>(&_harness->service().events(),
                                                          &HttpServerEvents::onDisconnectRequested);
    }

private slots:
    // Every test starts with a cloud app; withoutACloudApp builds its harness again without one.
    void init() { startWith(true); }

    void cleanup() { _harness.reset(); }

    void pingBeforePairing()
    {
        const auto get = fetch(port(), "GET", "/ping");
        QVERIFY(get);
        QCOMPARE(get->status, 200);
        // Before pairing, with nobody signed in, the uid is empty.
        QCOMPARE(get->body, QByteArray(R"({"status":"online","uid":""})"));
        QCOMPARE(get->header("Content-Type"), QByteArray("application/json"));

        const auto head = fetch(port(), "HEAD", "/ping");
        QVERIFY(head);
        QCOMPARE(head->status, 200);
        QCOMPARE(head->header("Content-Type"), QByteArray("application/json"));
        // HEAD gives the same status and Content-Type as GET, but no body and a Content-Length of
        // 0.
        QCOMPARE(head->header("Content-Length"), QByteArray("0"));
        QCOMPARE(head->body, QByteArray());
    }

    void pingNamesTheAccount_data()
    {
        QTest::addColumn<QString>("pairedUid");
        QTest::addColumn<QString>("storedUid");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QString>("answered");
        QTest::addColumn<QString>("pairedAfter");
        // The paired uid is looked at first, then the stored preference, then the signed-in
        // account. A stored uid is taken over as the paired uid; a signed-in account is only
        // reported, so pairedUid stays empty in the second row.
        QTest::newRow("from the preferences") << "" << "uid-stored" << "uid-asha" << "uid-stored" << "uid-stored";
        QTest::newRow("signed-in account") << "" << "" << "uid-asha" << "uid-asha" << "";
        QTest::newRow("paired uid first") << "uid-paired" << "uid-stored" << "uid-asha" << "uid-paired"
                                          << "uid-paired";
    }

    void pingNamesTheAccount()
    {
        QFETCH(QString, pairedUid);
        QFETCH(QString, storedUid);
        QFETCH(QString, signedIn);
        QFETCH(QString, answered);
        QFETCH(QString, pairedAfter);
        _harness->service().setPairedUid(pairedUid);
        if (!storedUid.isEmpty())
            _harness->preferences().setString("paired_uid", storedUid);
        _harness->auth()->current = cloud::Account{signedIn, std::nullopt, std::nullopt, std::nullopt};
        const auto response = fetch(port(), "GET", "/ping");
        QVERIFY(response);
        QCOMPARE(response->json()["uid"].get<std::string>(), answered.toStdString());
        QCOMPARE(_harness->service().pairedUid(), pairedAfter);
    }

    void unknownRoutes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        // Known paths with the wrong method are unknown routes too.
        QTest::newRow("GET /auth/token") << QByteArray("GET") << QByteArray("/auth/token");
        QTest::newRow("POST /ping") << QByteArray("POST") << QByteArray("/ping");
        // Paths must match exactly: a trailing slash or upper case gives 404.
        QTest::newRow("GET /ping/") << QByteArray("GET") << QByteArray("/ping/");
        QTest::newRow("GET /disconnect") << QByteArray("GET") << QByteArray("/disconnect");
        QTest::newRow("GET /PING") << QByteArray("GET") << QByteArray("/PING");
    }

    void unknownRoutes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        const auto response = fetch(port(), method, path);
        QVERIFY(response);
        QCOMPARE(response->status, 404);
        QCOMPARE(response->body, QByteArray("Route not found"));
    }

    // The account check, through /disconnect.
    void accountCheck_data()
    {
        QTest::addColumn<QString>("pairedUid");
        QTest::addColumn<QString>("signedIn");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header");  // x-user-id; "-" for none
        QTest::addColumn<bool>("passes");

        // A body uid that is a string decides alone, even when empty; the header is used only when
        // the body has no string uid or is not JSON.
        QTest::newRow("body uid") << "U1" << "" << QByteArray(R"({"uid":"U1"})") << QByteArray("-") << true;
        QTest::newRow("header only, no body") << "U1" << "" << QByteArray() << QByteArray("U1") << true;
        QTest::newRow("body without uid, header") << "U1" << "" << QByteArray(R"({"reason":"x"})") << QByteArray("U1")
                                                  << true;
        QTest::newRow("empty body uid beats the header") << "U1" << "" << QByteArray(R"({"uid":""})")
                                                         << QByteArray("U1") << false;
        QTest::newRow("wrong body uid beats the header") << "U1" << "" << QByteArray(R"({"uid":"U2"})")
                                                         << QByteArray("U1") << false;
        QTest::newRow("non-text uid falls back to the header") << "U1" << "" << QByteArray(R"({"uid":7})")
                                                               << QByteArray("U1") << true;
        QTest::newRow("body that is no JSON, header") << "U1" << "" << QByteArray("bye") << QByteArray("U1") << true;
        // The comparison with the paired uid is case-sensitive.
        QTest::newRow("comparison is exact") << "U1" << "" << QByteArray() << QByteArray("u1") << false;
        QTest::newRow("no uid at all") << "U1" << "" << QByteArray() << QByteArray("-") << false;
        // With nothing paired, the signed-in account's uid is the one accepted.
        QTest::newRow("signed-in account when not paired") << "" << "S1" << QByteArray() << QByteArray("S1") << true;
        QTest::newRow("paired uid beats the signed-in one") << "U1" << "S1" << QByteArray() << QByteArray("S1")
                                                            << false;
        // An empty uid never matches, even when nothing is paired and nobody is signed in.
        QTest::newRow("nothing paired, nobody signed in") << "" << "" << QByteArray() << QByteArray("") << false;
        QTest::newRow("nothing paired, empty body uid") << "" << "" << QByteArray(R"({"uid":""})") << QByteArray("-")
                                                        << false;
    }

    void accountCheck()
    {
        QFETCH(QString, pairedUid);
        QFETCH(QString, signedIn);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        QFETCH(bool, passes);
        _harness->service().setPairedUid(pairedUid);
        if (!signedIn.isEmpty())
            _harness->auth()->current = cloud::Account{signedIn, std::nullopt, std::nullopt, std::nullopt};
        RawHeaders headers;
        if (header != "-")
            headers.emplace_back("x-user-id", header);

        testing_support::CapturedOutput output;
        const auto response = postDisconnect(body, headers);
        QVERIFY(response);
        QCOMPARE(response->header("Content-Type"), QByteArray("application/json"));
        // The request is logged only when it passes the account check.
        const bool logged = output.text().contains("HttpServerService: Received unpair/disconnect request from mobile");
        if (passes) {
            QCOMPARE(response->status, 200);
            QCOMPARE(response->body, QByteArray(R"({"success":true,"message":"Unpairing acknowledged"})"));
            QCOMPARE(_disconnectEvents->count(), 1);
            QVERIFY(logged);
        } else {
            QCOMPARE(response->status, 403);
            QCOMPARE(response->body, QByteArray(R"({"error":"Unauthorized: paired UID mismatch"})"));
            QCOMPARE(_disconnectEvents->count(), 0);
            QVERIFY(!logged);
        }
    }

    void tokenRequestsThatPairNothing_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("error");  // the start of the "error" member

        QTest::newRow("empty token") << QByteArray(R"({"token":""})") << 400 << QByteArray("Missing token parameter");
        QTest::newRow("null token") << QByteArray(R"({"token":null})") << 400 << QByteArray("Missing token parameter");
        QTest::newRow("no token") << QByteArray(R"({"uid":"uid-asha"})") << 400 << QByteArray("Missing token parameter");
        QTest::newRow("not JSON") << QByteArray("token=abc") << 500 << QByteArray("[json.exception.parse_error.101]");
        QTest::newRow("broken UTF-8") << QByteArray("{\"token\":\"\xff\"}") << 500
                                      << QByteArray("[json.exception.parse_error.101]");
        QTest::newRow("empty body") << QByteArray() << 500 << QByteArray("[json.exception.parse_error.101]");
        QTest::newRow("not an object") << QByteArray(R"(["token-asha"])") << 500
                                       << QByteArray("Request body is not a JSON object");
        QTest::newRow("token not text") << QByteArray(R"({"token":12})") << 500
                                        << QByteArray("[json.exception.type_error.302] type must be string");
        QTest::newRow("token that does not sign in, with a uid")
            << QByteArray(R"({"token":"forged","uid":"uid-asha","email":"asha@example.in"})") << 500
            << QByteArray("Failed to establish paired session: missing UID");
        QTest::newRow("account without uid") << QByteArray(R"({"token":"token-nobody"})") << 500
                                             << QByteArray("Failed to establish paired session: missing UID");
    }

    void tokenRequestsThatPairNothing()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QByteArray, error);
        // A token whose account has no uid, for the last row.
        _harness->auth()->accountsByToken.insert("token-nobody", cloud::Account{});
        // An earlier pairing that must survive.
        QCOMPARE(postToken(R"({"token":"token-ravi"})")->status, 200);
        _authEvents->clear();

        const auto response = postToken(body);
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->header("Content-Type"), QByteArray("application/json"));
        const auto json = response->json();
        // Every failure answer has exactly one member, "error".
        QCOMPARE(json.size(), size_t(1));
        QVERIFY2(QByteArray::fromStdString(json["error"].get<std::string>()).startsWith(error), response->body);

        QCOMPARE(_harness->service().pairedUid(), kRavi.uid);
        QCOMPARE(_harness->preferences().string("paired_uid"), std::optional<QString>(kRavi.uid));
        QCOMPARE(_authEvents->count(), 0);
    }

    void twoAccountsInARowTheSecondWins()
    {
        // The uid in the body is ignored; the account's own uid is paired.
        const auto first = postToken(R"({"token":"token-asha","uid":"ignored"})");
        QVERIFY(first);
        QCOMPARE(first->status, 200);
        QCOMPARE(first->body, QByteArray(R"({"success":true,"uid":"uid-asha","email":"asha@example.in"})"));
        QCOMPARE(_harness->preferences().string("paired_email"), std::optional<QString>("asha@example.in"));

        const auto second = postToken(R"({"token":"token-ravi"})");
        QVERIFY(second);
        // The answer gives an empty e-mail for an account without one.
        QCOMPARE(second->body, QByteArray(R"({"success":true,"uid":"uid-ravi","email":""})"));
        QCOMPARE(_harness->service().pairedUid(), kRavi.uid);
        QCOMPARE(_harness->preferences().string("paired_uid"), std::optional<QString>(kRavi.uid));
        // The second account has no e-mail: the first one's stays.
        QCOMPARE(_harness->preferences().string("paired_email"), std::optional<QString>("asha@example.in"));
        QCOMPARE(_authEvents->count(), 2);
        QCOMPARE(_authEvents->at(0).at(0).toString(), kAsha.uid);
        QCOMPARE(_authEvents->at(1).at(0).toString(), kRavi.uid);

        const auto ping = fetch(port(), "GET", "/ping");
        QCOMPARE(ping->body, QByteArray(R"({"status":"online","uid":"uid-ravi"})"));
    }

    void aFailedPreferenceWriteIsAnswered500()
    {
        // A folder where the preferences file should be: every write fails.
        _harness.reset();
        QTemporaryDir dir;
        // A folder at the preferences file's path makes every write fail.
        QVERIFY(QDir().mkpath(dir.filePath("prefs.ini")));
        platform::SettingsPreferences unwritable(dir.filePath("prefs.ini"));
        testing_support::FakeAccountClient *auth = nullptr;
        auto ownAuth = std::make_unique<testing_support::FakeAccountClient>();
        auth = ownAuth.get();
        auth->accountsByToken.insert("token-asha", kAsha);
        auto app = testing_support::makeCloudApp(std::move(ownAuth));
        HttpServerService::Dependencies dependencies;
        dependencies.preferences = &unwritable;
        // The service reaches the cloud app through this callback; the app lives until the end of
        // the test.
        dependencies.cloudApp = [&]() -> cloud::CloudApp & { return *app; };
        dependencies.documentsFolder = dir.filePath("Documents");
        dependencies.address = QHostAddress(QHostAddress::LocalHost);
        // Port 0 lets the system pick a free port, read back with serverPort.
        dependencies.port = 0;
        HttpServerService service(dependencies);
        await(service.start());

        const auto response = fetch(service.serverPort(), "POST", "/auth/token", R"({"token":"token-asha"})");
        deliverQueuedEvents();
        QVERIFY(response);
        QCOMPARE(response->status, 500);
        QVERIFY(response->json()["error"].get<std::string>().size() > 0);
        // A pairing whose preference write failed is not kept.
        QCOMPARE(service.pairedUid(), QString());
        QCOMPARE(_authEvents->count(), 0);
        await(service.stop());
    }

    void withoutACloudApp()
    {
        startWith(false);
        // Each expected warning must appear, and the test fails if one does not.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HTTP handler failed for GET /ping.*no-app"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HTTP handler failed for POST /disconnect.*no-app"));
        const auto ping = fetch(port(), "GET", "/ping");
        QVERIFY(ping);
        QCOMPARE(ping->status, 500);
        QCOMPARE(ping->body, QByteArray("Internal Server Error"));

        const auto token = postToken(R"({"token":"token-asha"})");
        QVERIFY(token);
        QCOMPARE(token->status, 500);
        // Without a cloud app no account can be found for the token, so no pairing is made.
        QCOMPARE(token->body, QByteArray(R"({"error":"Failed to establish paired session: missing UID"})"));

        const auto refused = postDisconnect({}, {{"x-user-id", "U1"}});
        QVERIFY(refused);
        QCOMPARE(refused->status, 500);

        // A paired uid needs no account lookup.
        _harness->service().setPairedUid("U1");
        QCOMPARE(fetch(port(), "GET", "/ping")->body, QByteArray(R"({"status":"online","uid":"U1"})"));
        QCOMPARE(postDisconnect({}, {{"x-user-id", "U1"}})->status, 200);
    }

    void tokensNeverReachTheDebugOutput()
    {
        _harness->auth()->accountsByToken.insert("tok-SECRET-1", kAsha);
        // The fake quotes the token in its error texts, so a logged error would show the token.
        _harness->auth()->quoteTokenInErrors = true;
        testing_support::CapturedOutput output;
        QCOMPARE(postToken(R"({"token":"tok-SECRET-1"})")->status, 200);
        // An unknown token fails sign-in, taking the error path that is logged.
        QCOMPARE(postToken(R"({"token":"tok-SECRET-2"})")->status, 500);
        const QString text = output.text();
        QVERIFY2(text.contains("/auth/token"), qPrintable(text));
        QVERIFY2(text.contains("HttpServerService signInWithCustomToken error (handled): "), qPrintable(text));
        QVERIFY2(!text.contains("SECRET"), qPrintable(text));
    }

    void secondStartChangesNothing()
    {
        RawHttpClient open(port());
        open.send(RawHttpClient::request("GET", "/ping"));
        QVERIFY(open.readResponse());
        const quint16 before = port();
        // A second start keeps the port, and the open connection still gets answers.
        _harness->start();
        QCOMPARE(port(), before);
        open.send(RawHttpClient::request("GET", "/ping"));
        const auto response = open.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);
    }

    void startFailsWhenThePortIsTaken()
    {
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        ServiceHarness harness(true, other.serverPort());
        testing_support::CapturedOutput output;
        // start throws while the port is taken, and the service neither listens nor logs that it
        // does.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, harness.start());
        QVERIFY(!harness.service().isListening());
        QVERIFY2(!output.text().contains("listening"), qPrintable(output.text()));
        // Once the port is free, a later start goes through and says where it listens.
        const quint16 freed = other.serverPort();
        other.close();
        harness.start();
        QCOMPARE(harness.port(), freed);
        // The log holds exactly one line, from the successful start, naming the freed port.
        QCOMPARE(output.text(),
                 QStringLiteral("HttpServerService: Upload server listening on 127.0.0.1:%1\n").arg(freed));
    }

    void disconnectAnswerSurvivesAListenerThatStopsTheServer()
    {
        _harness->service().setPairedUid("U1");
        HttpServerService *service = &_harness->service();
        // The listener stops the server from inside the disconnect signal, while the request is
        // still being answered.
        const auto connection = connect(&service->events(), &HttpServerEvents::onDisconnectRequested,
                                        this, [service] { service->stop(); });
        const quint16 boundPort = port();
        const auto response = postDisconnect({}, {{"x-user-id", "U1"}});
        QObject::disconnect(connection);
        QVERIFY(response);
        QCOMPARE(response->status, 200);
        QVERIFY(!service->isListening());
        // Nothing accepts connections on the old port after the stop.
        QVERIFY(!RawHttpClient(boundPort).isConnected());
        // The pairing outlives the stop.
        QCOMPARE(service->pairedUid(), QStringLiteral("U1"));
    }
};

QTEST_GUILESS_MAIN(PairingRoutesTest)
#include "tst_pairing_routes.moc"
