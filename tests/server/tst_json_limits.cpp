/*
 * Posts JSON bodies past the size, member-count and nesting limits to each route that reads JSON,
 * on a real server started by ServiceHarness. Each row names the expected status and answer: 413
 * for bodies refused by size, and 400 for bodies refused after they are read. After each answer
 * the test checks that nothing was done: no sign-in, no signal and no transfer. It then checks
 * that the server still answers /ping, on a new connection when a 413 closed the first one.
 */
#include "app/core/services/http_server_service.h"
#include "platform/http/json_body.h"
#include "tests/support/http_service_harness.h"
#include "tests/support/raw_http_client.h"

#include <QSignalSpy>
#include <QtTest>

using testing_support::RawHttpClient;
using testing_support::ServiceHarness;

namespace {

// The account behind token-asha. Its uid is also set as paired and sent in x-user-id on every
// request.
const cloud::Account kAsha{"uid-asha", QString("asha@example.in"), std::nullopt, std::nullopt};

// {"0":0,"1":0,...}: 530,000 members in under 5 MB took minutes to decode, with the event loop stalled.
QByteArray manyMembers(int count)
{
    // A uid and a token come first, so only the extra members push the body past a limit.
    QByteArray body = "{\"uid\":\"uid-asha\",\"token\":\"token-asha\"";
    for (int i = 0; i < count; ++i)
        body += ",\"" + QByteArray::number(i, 36) + "\":0";
    return body + '}';
}

// [[[[...]]]]: 5 MB of nested arrays took 242 MB to decode.
QByteArray deepArrays(int levels)
{
    // The array brackets open and then close in turn: deepArrays(2) makes the value of "a" [[]].
    return "{\"uid\":\"uid-asha\",\"token\":\"token-asha\",\"a\":" + QByteArray(levels, '[')
        + QByteArray(levels, ']') + '}';
}

QByteArray errorJson(const QByteArray &text)
{
    // The answer a JSON route gives: a single object with one "error" member.
    return QByteArray::fromStdString(nlohmann::ordered_json{{"error", text.toStdString()}}.dump());
}

}  // namespace

// Bodies beyond the JSON limits, at every route that reads a JSON body, on the real server.
class JsonLimitsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<ServiceHarness> _harness;

private slots:
    void init()
    {
        _harness = std::make_unique<ServiceHarness>();
        // Lets the token in manyMembers and deepArrays sign in, so only the limits can refuse a
        // body.
        _harness->auth()->accountsByToken.insert("token-asha", kAsha);
        _harness->service().setPairedUid(kAsha.uid);
        _harness->start();
    }

    void cleanup() { _harness.reset(); }

    void overLimitBodyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");
        // Bodies beyond the size limit are refused from their length, before they are read: 413, and the
        // connection ends.
        QTest::addColumn<int>("status");

        // These texts must match the server's word for word.
        const QByteArray tooLarge = "JSON request body is larger than 65536 bytes";
        const QByteArray tooMany = "JSON request body has more than 1000 members";
        const QByteArray tooDeep = "JSON request body nests deeper than 32 levels";
        // Each extra member takes at least 6 bytes, so 530,000 of them come to over 3 MB, far past
        // 65536 bytes; the size is what refuses the body, not the count.
        QTest::newRow("/auth/token, 530000 members in 5 MB") << QByteArray("/auth/token") << manyMembers(530000)
                                                            << errorJson(tooLarge) << 413;
        QTest::newRow("/auth/token, 5 MB of nested arrays") << QByteArray("/auth/token") << deepArrays(2500000)
                                                           << errorJson(tooLarge) << 413;
        // 1000 extra members plus uid and token make 1002, over 1000, in a body of a few
        // kilobytes, under the size limit.
        QTest::newRow("/auth/token, many members") << QByteArray("/auth/token") << manyMembers(1000)
                                                   << errorJson(tooMany) << 400;
        // 32 arrays inside the top object are one level more than the limit allows.
        QTest::newRow("/auth/token, deep arrays") << QByteArray("/auth/token") << deepArrays(32) << errorJson(tooDeep) << 400;
        QTest::newRow("/disconnect") << QByteArray("/disconnect") << manyMembers(1000) << errorJson(tooMany) << 400;
        // Other routes put their own prefix before the limit's text and do not wrap it in JSON.
        QTest::newRow("/upload/init") << QByteArray("/upload/init") << deepArrays(32) << "Init failed: " + tooDeep << 400;
        QTest::newRow("/media/delete") << QByteArray("/media/delete") << manyMembers(530000)
                                       << "Delete media failed: " + tooLarge << 413;
        // Beyond the frame's own limit too (one chunk, 5 MiB): still the route's answer.
        const QByteArray beyondAChunk(5 * 1024 * 1024 + 1, ' ');
        QTest::newRow("/auth/token, beyond 5 MiB") << QByteArray("/auth/token") << beyondAChunk << errorJson(tooLarge)
                                                  << 413;
        QTest::newRow("/upload/init, beyond 5 MiB") << QByteArray("/upload/init") << beyondAChunk
                                                   << "Init failed: " + tooLarge << 413;
        QTest::newRow("/media/delete, beyond 5 MiB") << QByteArray("/media/delete") << beyondAChunk
                                                    << "Delete media failed: " + tooLarge << 413;
    }

    void overLimitBodyIsRefused()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QSignalSpy paired(&_harness->service().events(), &HttpServerEvents::onAuthSuccess);
        QSignalSpy disconnects(&_harness->service().events(), &HttpServerEvents::onDisconnectRequested);

        RawHttpClient client(_harness->port());
        client.send(RawHttpClient::request("POST", path, body, {{"x-user-id", "uid-asha"}}));
        const auto response = client.readResponse(false, std::chrono::seconds(60));
        QVERIFY(response);
        QCOMPARE(response->status, status);
        QCOMPARE(response->body, answer);

        // Refused before anything was done: no sign-in, no event, no session.
        QCoreApplication::processEvents();
        QCOMPARE(_harness->auth()->signInCalls, 0);
        QCOMPARE(paired.count(), 0);
        QCOMPARE(disconnects.count(), 0);
        // No upload session was opened either.
        QCOMPARE(_harness->transfers().currentActive().size(), 0);

        // The server goes on, and so does the connection of a body that was read.
        RawHttpClient fresh(_harness->port());
        // A 413 ends the connection, so the ping goes on a fresh one; after a 400 the same
        // connection stays open and carries the ping.
        RawHttpClient &next = status == 413 ? fresh : client;
        if (status == 413)
            QVERIFY(client.waitForClosed());
        next.send(RawHttpClient::request("GET", "/ping"));
        const auto ping = next.readResponse();
        QVERIFY(ping);
        QCOMPARE(ping->status, 200);
    }
};

QTEST_GUILESS_MAIN(JsonLimitsTest)
#include "tst_json_limits.moc"
