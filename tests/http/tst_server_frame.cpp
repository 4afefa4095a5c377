/*
 * Runs a real http::Server on a loopback port and talks to it with raw HTTP bytes. It checks
 * framing, keep-alive and pipelining, body and header limits, refusal of malformed requests,
 * connection limits, time-outs and the request log. init builds a fresh server before each test,
 * and slots that need other ServerOptions replace it through startServer. Handlers share the
 * test's counters and a Gate signal: /wait parks a handler until the test emits opened(), and
 * cleanup releases any handler still parked before the server is destroyed.
 */
#include "platform/http/http_router.h"
#include "platform/http/http_server.h"
#include "platform/http/request_log.h"
#include "tests/support/raw_http_client.h"

#include <QRegularExpression>
#include <QTimer>
#include <QtTest>

#include <sys/socket.h>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using testing_support::RawHttpClient;
using testing_support::RawResponse;
using testing_support::statusOf;

namespace {

// Loopback addresses other than 127.0.0.1 connect as further peers.
QHostAddress loopbackPeer(int index)
{
    return QHostAddress(QHostAddress(QHostAddress::LocalHost).toIPv4Address() + quint32(index));
}

}  // namespace

// Holds a handler until the test opens it.
class Gate : public QObject {
    Q_OBJECT
signals:
    // Every handler waiting in waitForGate resumes on a single emit, so one emit releases all
    // parked requests at once.
    void opened();
};

class ServerFrameTest : public QObject {
    Q_OBJECT

    Gate _gate;
    // Only text, waitForGate after the gate and sleep increment this counter. json and fail do
    // not, so checks that it is 0 assume no request reached one of those three.
    int _handled = 0;      // handler runs that got as far as their answer
    int _atGate = 0;       // handler runs that wait at the gate
    // Set only when a /wait handler gets past the gate, so a test can see the handler ran to the
    // end even when its client is gone.
    bool _waitDone = false;
    // Filled by the logRequests callback with one line per request.
    QStringList _log;
    // Owned here and replaced by startServer. The handler lambdas capture this, so the server must
    // not outlive the test object.
    std::unique_ptr<http::Server> _server;

    QCoro::Task<http::Response> text(QByteArray body)
    {
        ++_handled;
        // The headers are left empty, so any Content-Type, Content-Length or Server header seen by
        // a client comes from the server.
        co_return http::Response{200, {}, body};
    }

    QCoro::Task<http::Response> json()
    {
        // The members are given as "b" before "a", so the expected dump shows whether the order is
        // kept.
        co_return http::Response::json(200, nlohmann::ordered_json{{"b", 1}, {"a", "x"}});
    }

    QCoro::Task<http::Response> waitForGate()
    {
        ++_atGate;
        // The handler stays suspended here, holding its connection's request, until the gate is
        // opened.
        co_await qCoro(&_gate, &Gate::opened);
        _waitDone = true;
        ++_handled;
        co_return http::Response::text(200, "waited");
    }

    QCoro::Task<http::Response> sleep(int millis)
    {
        // The timer lives in the coroutine frame, so it stays valid across the co_await.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(millis);
        co_await timer;
        ++_handled;
        co_return http::Response::text(200, QString::number(millis));
    }

    QCoro::Task<http::Response> fail()
    {
        // The co_return makes this a coroutine, so the exception goes to the task's promise rather
        // than leaving the call as a plain throw.
        throw std::runtime_error("boom");
        co_return {};
    }

    http::Handler buildHandler()
    {
        // The router is shared, so the handler from handlerFor keeps it alive after this function
        // returns.
        auto router = std::make_shared<http::Router>();
        router->get("/hello", [this](http::Request &) { return text("hello"); });
        router->get("/json", [this](http::Request &) { return json(); });
        router->post("/echo", [this](http::Request &request) { return text(request.body); });
        router->put("/size", [this](http::Request &request) { return text(QByteArray::number(request.body.size())); });
        router->get("/wait", [this](http::Request &) { return waitForGate(); });
        router->get("/sleep/<ms>", [this](http::Request &request) { return sleep(request.pathParams[0].toInt()); });
        router->get("/throw", [this](http::Request &) { return fail(); });
        // Logging wraps the whole router, so 404s and handler failures are logged too.
        return http::logRequests(http::Router::handlerFor(router), [this](const QString &line) { _log << line; });
    }

    quint16 startServer(http::ServerOptions options = {})
    {
        _server = std::make_unique<http::Server>(buildHandler(), options);
        // Port 0 lets the system pick a free port. The port actually bound is read back with
        // port().
        _server->listen(QHostAddress::LocalHost, 0);
        return _server->port();
    }

    quint16 port() const { return _server->port(); }

private slots:
    void init()
    {
        _handled = 0;
        _atGate = 0;
        _waitDone = false;
        _log.clear();
        startServer();
    }

    void cleanup()
    {
        // Let a held handler finish before the next test builds its server.
        emit _gate.opened();
        // The previous server is destroyed only after the gate has released its handlers.
        _server.reset();
    }

    void answersCarryLengthTypeAndServer()
    {
        const auto json = testing_support::fetch(port(), "GET", "/json");
        QCOMPARE(statusOf(json), 200);
        // The member order given to the handler is kept in the wire bytes.
        QCOMPARE(json->body, QByteArray(R"({"b":1,"a":"x"})"));
        QCOMPARE(json->header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(json->header("Content-Length"), QByteArray::number(json->body.size()));
        QVERIFY(json->header("Server"));

        // The query string does not take part in routing, so this is a plain 404.
        const auto missing = testing_support::fetch(port(), "GET", "/nothing?x=1");
        QCOMPARE(statusOf(missing), 404);
        QCOMPARE(missing->body, QByteArray("Route not found"));
        QCOMPARE(missing->header("Content-Type"), QByteArray("text/plain; charset=utf-8"));
    }

    void headAnswersHeadersWithoutBody()
    {
        RawHttpClient client(port());
        // Both requests go out in one write, so a stray HEAD body would land in front of the GET
        // answer.
        client.send(RawHttpClient::request("HEAD", "/json") + RawHttpClient::request("GET", "/hello"));
        const auto head = client.readResponse(true);
        QCOMPARE(statusOf(head), 200);
        QCOMPARE(head->header("Content-Type"), QByteArray("application/json"));
        // The HEAD answer carries "0" as its Content-Length, not the length of the JSON body.
        QCOMPARE(head->header("Content-Length"), QByteArray("0"));
        // No body bytes slipped in ahead of the next answer.
        const auto next = client.readResponse();
        QCOMPARE(statusOf(next), 200);
        QCOMPARE(next->body, QByteArray("hello"));
    }

    void keepAliveServesRequestsInTurn()
    {
        RawHttpClient client(port());
        for (const QByteArray &body : {QByteArray("one"), QByteArray("two")}) {
            client.send(RawHttpClient::request("POST", "/echo", body));
            const auto response = client.readResponse();
            QVERIFY(response);
            QCOMPARE(response->body, body);
            // An HTTP/1.1 keep-alive answer carries no Connection header.
            QVERIFY(!response->header("Connection"));
        }
        QVERIFY(client.isConnected());
        QCOMPARE(_server->connectionCount(), 1);
    }

    void pipelinedAnswersKeepRequestOrder()
    {
        RawHttpClient client(port());
        // The first request takes longer than the two behind it.
        client.send(RawHttpClient::request("GET", "/sleep/150") + RawHttpClient::request("POST", "/echo", "second")
                    + RawHttpClient::request("GET", "/sleep/1"));
        // Answers must come back in request order, even though the two requests behind the 150 ms
        // sleep finish first.
        const auto first = client.readResponse();
        const auto second = client.readResponse();
        const auto third = client.readResponse();
        QVERIFY(first && second && third);
        QCOMPARE(first->body, QByteArray("150"));
        QCOMPARE(second->body, QByteArray("second"));
        QCOMPARE(third->body, QByteArray("1"));
    }

    void connectionCloseIsHonoured_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("HTTP/1.1 with Connection: close")
            << QByteArray("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        // An HTTP/1.0 request without keep-alive closes after its answer by default.
        QTest::newRow("HTTP/1.0 without keep-alive") << QByteArray("GET /hello HTTP/1.0\r\n\r\n");
    }

    void connectionCloseIsHonoured()
    {
        QFETCH(QByteArray, request);
        RawHttpClient client(port());
        client.send(request);
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, QByteArray("hello"));
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClosed());
    }

    void http10KeepAliveStaysOpen()
    {
        RawHttpClient client(port());
        client.send("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        // HTTP/1.0 keeps the connection open only when asked, and the answer repeats keep-alive.
        QCOMPARE(response->header("Connection"), QByteArray("keep-alive"));
        client.send("GET /hello HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
        QVERIFY(client.readResponse());
    }

    void expectContinueIsAnswered()
    {
        RawHttpClient client(port());
        client.send("POST /echo HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
        // The interim 100 is read as a response of its own before any body byte is sent.
        const auto interim = client.readResponse();
        QCOMPARE(statusOf(interim), 100);
        client.send("hello");
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(response->body, QByteArray("hello"));
    }

    void bodyAtTheLimitIsTaken()
    {
        RawHttpClient client(port());
        const QByteArray body(http::kMaxBodyBytes, 'x');
        client.send(RawHttpClient::request("PUT", "/size", body));
        // The 20-second limit allows time for the whole limit-sized body to be sent and echoed.
        const auto response = client.readResponse(false, std::chrono::seconds(20));
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(response->body, QByteArray::number(http::kMaxBodyBytes));
    }

    // A long body wakes the server only every so many bytes: its last bytes, and the requests behind it on the
    // connection, must still be taken as soon as they are in.
    void longBodyAndTheRequestsBehindIt()
    {
        RawHttpClient client(port());
        // 3 MiB plus 123 bytes, so the body does not end on a round boundary.
        QByteArray body(3 * 1024 * 1024 + 123, Qt::Uninitialized);
        // Byte values change with position, so a lost, doubled or shifted span makes the
        // comparison fail.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char(i * 7 % 251);
        client.send(RawHttpClient::request("POST", "/echo", body) + RawHttpClient::request("GET", "/hello"));
        const auto echoed = client.readResponse(false, std::chrono::seconds(20));
        QVERIFY(echoed);
        QCOMPARE(echoed->body.size(), body.size());
        QVERIFY(echoed->body == body);
        const auto pipelined = client.readResponse();
        QVERIFY(pipelined);
        QCOMPARE(pipelined->body, QByteArray("hello"));
        // Later, a request of a few bytes alone.
        client.send(RawHttpClient::request("POST", "/echo", "tail"));
        // A request this small after the large transfer must still be answered promptly.
        const auto later = client.readResponse();
        QVERIFY(later);
        QCOMPARE(later->body, QByteArray("tail"));
    }

    void chunkedBodyIsJoined()
    {
        RawHttpClient client(port());
        client.send("POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, QByteArray("hello world"));
    }

    // The client sends only what is below and waits: a 413 must come without the body having been sent.
    void oversizedBodyIsRefusedUnread_data()
    {
        // Each row is the head only, or for the last row a body that stops just after the
        // chunk-size line that crosses the limit.
        QTest::addColumn<QByteArray>("head");
        const QByteArray overLimit = QByteArray::number(http::kMaxBodyBytes + 1);
        const QByteArray overLimitHex = QByteArray::number(http::kMaxBodyBytes + 1, 16);
        QTest::newRow("declared length")
            << QByteArray("PUT /size HTTP/1.1\r\nHost: x\r\nContent-Length: " + overLimit + "\r\n\r\n");
        QTest::newRow("declared length with 100-continue")
            << QByteArray("PUT /size HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " + overLimit
                          + "\r\n\r\n");
        // The chunk-size line alone already declares one byte more than the limit.
        QTest::newRow("one chunk over the limit")
            << QByteArray("PUT /size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + overLimitHex + "\r\n");
        // The first chunk is exactly the limit, so only the next one-byte chunk pushes the total
        // over.
        QTest::newRow("chunks adding up over the limit")
            << QByteArray("PUT /size HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
                          + QByteArray::number(http::kMaxBodyBytes, 16) + "\r\n" + QByteArray(http::kMaxBodyBytes, 'x')
                          + "\r\n1\r\n");
    }

    void oversizedBodyIsRefusedUnread()
    {
        QFETCH(QByteArray, head);
        RawHttpClient client(port());
        client.send(head);
        const auto response = client.readResponse(false, std::chrono::seconds(20));
        // The client has not sent the rest, so this 413 proves the server refused the request
        // without waiting for the body.
        QCOMPARE(statusOf(response), 413);
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClosed());
        // The handler for /size never ran.
        QCOMPARE(_handled, 0);
    }

    void headerBlockLimit()
    {
        const auto withField = [](int bytes) {
            return "GET /hello HTTP/1.1\r\nHost: x\r\nX-Filler: " + QByteArray(bytes, 'a') + "\r\n\r\n";
        };
        RawHttpClient fits(port());
        // The fixed part of the request (request line, Host, field name and blank line) is 44
        // bytes, so this block is the limit minus 56 bytes.
        fits.send(withField(int(http::kMaxHeaderBytes) - 100));
        const auto ok = fits.readResponse();
        QCOMPARE(statusOf(ok), 200);

        RawHttpClient tooLarge(port());
        // The filler alone equals the limit, so the block is the limit plus 44 bytes.
        tooLarge.send(withField(int(http::kMaxHeaderBytes)));
        const auto refused = tooLarge.readResponse();
        QCOMPARE(statusOf(refused), 431);
        QVERIFY(tooLarge.waitForClosed());
        // Only the fitting request reached a handler.
        QCOMPARE(_handled, 1);
    }

    void malformedRequestIsRefusedAndEndsTheConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // A valid request follows each broken one in the same write, to show that nothing after
        // the broken one is parsed.
        const QByteArray next = RawHttpClient::request("POST", "/echo", "smuggled");
        QTest::newRow("broken request line") << QByteArray("GARBAGE\r\n\r\n") + next;
        QTest::newRow("no version") << QByteArray("GET /hello\r\n\r\n") + next;
        QTest::newRow("unknown version") << QByteArray("GET /hello HTTP/2.0\r\n\r\n") + next;
        QTest::newRow("Content-Length not a number")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: abc\r\n\r\n") + next;
        QTest::newRow("negative Content-Length")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n") + next;
        // Two different lengths are refused, even though the body "abcd" would fit the second one.
        QTest::newRow("conflicting Content-Length")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd") + next;
        QTest::newRow("Content-Length and chunked")
            << QByteArray("POST /echo HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n")
                   + next;
        // Only chunked is accepted as a transfer coding.
        QTest::newRow("unknown transfer coding")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\n") + next;
        QTest::newRow("bad chunk size")
            << QByteArray("POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n") + next;
        QTest::newRow("field without colon") << QByteArray("GET /hello HTTP/1.1\r\nBroken field\r\n\r\n") + next;
    }

    void malformedRequestIsRefusedAndEndsTheConnection()
    {
        QFETCH(QByteArray, bytes);
        RawHttpClient client(port());
        client.send(bytes);
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 400);
        QVERIFY(client.waitForClosed());
        // Neither the broken request nor what followed it reached a handler or got an answer.
        QCOMPARE(_handled, 0);
        // After the 400, the leftover bytes hold no second status line, so the trailing "smuggled"
        // request was not answered.
        QVERIFY(!client.unread().contains("HTTP/1.1"));
    }

    void clientLeavingWhileHandlerAwaitsIsHarmless()
    {
        {
            RawHttpClient client(port());
            client.send(RawHttpClient::request("GET", "/wait"));
            // Waiting until the request is parked at the gate ensures the abort happens while a
            // handler is awaiting.
            QTRY_COMPARE(_server->connectionCount(), 1);
            QTRY_COMPARE(_atGate, 1);
            // abort drops the socket at once, without a graceful close.
            client.socket().abort();
        }
        // A client that left cannot be told from one that only ended its sending: the answer is tried.
        emit _gate.opened();
        // The handler runs to its end even though its client has gone.
        QTRY_VERIFY(_waitDone);
        // The failed answer still leads the server to release the connection.
        QTRY_COMPARE(_server->connectionCount(), 0);
        const auto after = testing_support::fetch(port(), "GET", "/hello");
        // The server goes on serving new clients.
        QCOMPARE(statusOf(after), 200);
    }

    // A client may end its side once the request is out (shutdown(SHUT_WR)): the request runs all the same,
    // so its answer is owed, whether the handler answers at once or later.
    void aHalfClosedRequestIsAnswered_data()
    {
        // /hello answers at once, and /wait answers only after the test opens the gate.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("answered at once") << QByteArray("/hello") << QByteArray("hello");
        QTest::newRow("answered later") << QByteArray("/wait") << QByteArray("waited");
    }

    void aHalfClosedRequestIsAnswered()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, answer);
        RawHttpClient client(port());
        client.send(RawHttpClient::request("GET", path));
        // Waiting until the request bytes are written ensures the request goes out before the end
        // of sending.
        QVERIFY(client.socket().bytesToWrite() == 0 || client.socket().waitForBytesWritten());
        // SHUT_WR ends only the client's sending, so the answer can still be read.
        QCOMPARE(::shutdown(int(client.socket().socketDescriptor()), SHUT_WR), 0);
        if (path == "/wait") {
            QTRY_COMPARE(_atGate, 1);
            emit _gate.opened();
        }
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(response->body, answer);
        // After answering, the server closes a connection whose client has stopped sending.
        QTRY_COMPARE(_server->connectionCount(), 0);
    }

    void stopDropsConnectionsAndAnswers()
    {
        const quint16 boundPort = port();
        RawHttpClient waiting(boundPort);
        waiting.send(RawHttpClient::request("GET", "/wait"));
        QTRY_COMPARE(_server->connectionCount(), 1);
        QTRY_COMPARE(_atGate, 1);
        // close() is called while a handler is still parked at the gate.
        _server->close();
        QVERIFY(waiting.waitForClosed());
        QVERIFY(!_server->isListening());
        emit _gate.opened();
        QTRY_VERIFY(_waitDone);
        // The handler that finished after close() wrote nothing to the client.
        QCOMPARE(waiting.unread(), QByteArray());
        RawHttpClient refused(boundPort);
        // The port is no longer listening, so a new connection fails.
        QVERIFY(!refused.isConnected());
    }

    void connectionsBeyondTheLimitAreClosed()
    {
        // Spread over as many peers as the limit per peer asks, so that only the limit of all counts here.
        constexpr int kPeers = http::kMaxConnections / http::kMaxConnectionsPerPeer;
        // Each with a request being served: none gives its place to a newcomer.
        std::vector<std::unique_ptr<RawHttpClient>> clients;
        // The i % kPeers spread gives each of the kPeers addresses kMaxConnections / kPeers
        // connections, so no single peer goes over its own limit.
        for (int i = 0; i < http::kMaxConnections; ++i) {
            clients.push_back(std::make_unique<RawHttpClient>(port(), QHostAddress::LocalHost, loopbackPeer(i % kPeers)));
            clients.back()->send(RawHttpClient::request("GET", "/wait"));
        }
        // Every admitted connection has a handler parked at the gate, so none of them is idle or
        // finished.
        QTRY_COMPARE(_atGate, http::kMaxConnections);

        // Peer index kPeers has no connections yet, so only the total limit can refuse it.
        RawHttpClient extra(port(), QHostAddress::LocalHost, loopbackPeer(kPeers));
        QVERIFY(extra.waitForClosed());
        QCOMPARE(_server->connectionCount(), http::kMaxConnections);
        emit _gate.opened();
        for (auto &client : clients)
            QVERIFY(client->readResponse());

        // The admitted ones still work, and a freed place is taken again.
        clients.front()->send(RawHttpClient::request("GET", "/hello"));
        // An admitted connection still serves new requests after its parked answer.
        QVERIFY(clients.front()->readResponse());
        // Aborting one connection frees a place, which the fresh peer then takes.
        clients.back()->socket().abort();
        QTRY_COMPARE(_server->connectionCount(), http::kMaxConnections - 1);
        RawHttpClient late(port(), QHostAddress::LocalHost, loopbackPeer(kPeers));
        late.send(RawHttpClient::request("GET", "/hello"));
        const auto response = late.readResponse();
        QCOMPARE(statusOf(response), 200);
    }

    void onePeerCannotTakeEveryPlace()
    {
        std::vector<std::unique_ptr<RawHttpClient>> greedy;
        for (int i = 0; i < http::kMaxConnectionsPerPeer; ++i)
            greedy.push_back(std::make_unique<RawHttpClient>(port()));
        QTRY_COMPARE(_server->connectionCount(), http::kMaxConnectionsPerPeer);

        RawHttpClient oneMore(port());
        // The next connection from the same address is closed.
        QVERIFY(oneMore.waitForClosed());

        RawHttpClient otherHost(port(), QHostAddress::LocalHost, loopbackPeer(1));
        otherHost.send(RawHttpClient::request("GET", "/hello"));
        const auto response = otherHost.readResponse();
        QCOMPARE(statusOf(response), 200);
    }

    // A client that sends a header block one byte at a time, never idle long enough for the idle time-out.
    void slowHeaderBlockIsCutOff()
    {
        // Only the header time-out is shortened. The idle time-out stays at its default, so only
        // the total time for the header block can end the connection.
        http::ServerOptions options;
        options.headerTimeout = std::chrono::milliseconds(300);
        const quint16 shortPort = startServer(options);
        RawHttpClient slow(shortPort);
        slow.send("GET /hello HTTP/1.1\r\nX-Slow: ");
        const bool cutOff = QTest::qWaitFor(
            [&] {
                // A byte every 20 ms or so keeps the connection from ever being idle. The loop
                // stops when the server closes the connection or sends something.
                slow.send("a");
                QTest::qWait(20);
                return !slow.isConnected() || slow.socket().bytesAvailable() > 0;
            },
            5000);
        QVERIFY(cutOff);
        const auto response = slow.readResponse();
        // The 408 is sent while the header block is still unfinished.
        QCOMPARE(statusOf(response), 408);
        QVERIFY(slow.waitForClosed());
        QCOMPARE(_handled, 0);
    }

    void bodyBelowTheMinimumRateIsCutOff()
    {
        http::ServerOptions options;
        // Below this rate, the connection is cut once the grace period has passed.
        options.minBodyBytesPerSecond = 1000;
        options.bodyRateGrace = std::chrono::milliseconds(300);
        const quint16 shortPort = startServer(options);
        RawHttpClient slow(shortPort);
        // 100000 bytes at this pace would take minutes, so only the rate check can end the request
        // within the 5-second wait.
        slow.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n");
        // About 200 bytes a second, a fifth of the minimum.
        const bool cutOff = QTest::qWaitFor(
            [&] {
                // 4 bytes every 20 ms or so is about 200 bytes a second, a fifth of the 1000-byte
                // minimum.
                slow.send(QByteArray(4, 'x'));
                QTest::qWait(20);
                return !slow.isConnected() || slow.socket().bytesAvailable() > 0;
            },
            5000);
        QVERIFY(cutOff);
        const auto response = slow.readResponse();
        QCOMPARE(statusOf(response), 408);
        QVERIFY(slow.waitForClosed());
        QCOMPARE(_handled, 0);
    }

    void bodyAboveTheMinimumRateMayOutlastTheGrace()
    {
        constexpr std::chrono::milliseconds grace{200};
        http::ServerOptions options;
        // 400 bytes every 50 ms or so is about 8000 bytes a second, well above the 500-byte
        // minimum.
        options.minBodyBytesPerSecond = 500;
        options.bodyRateGrace = grace;
        const quint16 shortPort = startServer(options);
        RawHttpClient steady(shortPort);
        const QByteArray body(4000, 'x');
        steady.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\n\r\n");
        QElapsedTimer sending;
        sending.start();
        // Well above the minimum, and for longer than the grace.
        for (qsizetype sent = 0; sent < body.size(); sent += 400) {
            // Ten pieces at 50 ms each take about 500 ms, longer than the 200 ms grace.
            steady.send(body.mid(sent, 400));
            QTest::qWait(50);
        }
        // This confirms that the rate check was active past the grace period while the body was
        // still coming in.
        QVERIFY(sending.elapsed() > grace.count());
        const auto response = steady.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(response->body, body);
    }

    // Pieces of a body too small to wake the server still count: for the idle time and for the body's rate.
    void bodyTricklingInAtAnAcceptablePaceIsTaken_data()
    {
        // The first row shortens the idle time-out and the second the rate's grace. The other two
        // values keep their defaults in each row.
        QTest::addColumn<std::chrono::milliseconds>("idleTimeout");
        QTest::addColumn<std::chrono::milliseconds>("rateGrace");
        QTest::addColumn<qint64>("minBytesPerSecond");
        QTest::newRow("longer than the idle time") << std::chrono::milliseconds(300) << http::kBodyRateGrace
                                                   << http::kMinBodyBytesPerSecond;
        QTest::newRow("longer than the rate's grace") << http::kIdleTimeout << std::chrono::milliseconds(200)
                                                      << qint64(1000);
    }

    void bodyTricklingInAtAnAcceptablePaceIsTaken()
    {
        QFETCH(std::chrono::milliseconds, idleTimeout);
        QFETCH(std::chrono::milliseconds, rateGrace);
        QFETCH(qint64, minBytesPerSecond);
        http::ServerOptions options;
        options.idleTimeout = idleTimeout;
        options.bodyRateGrace = rateGrace;
        options.minBodyBytesPerSecond = minBytesPerSecond;
        const quint16 shortPort = startServer(options);
        RawHttpClient steady(shortPort);
        const QByteArray body(2000, 'x');
        steady.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
                    + "\r\n\r\n");
        QElapsedTimer sending;
        sending.start();
        // About 3,300 bytes a second.
        for (qsizetype sent = 0; sent < body.size(); sent += 100) {
            // A 100-byte piece every 30 ms or so is about 3300 bytes a second, and 20 pieces take
            // about 600 ms.
            QTest::qWait(30);
            steady.send(body.mid(sent, 100));
        }
        // The sending must have lasted longer than the shorter of the two limits, or the row would
        // prove nothing.
        QVERIFY(sending.elapsed() > std::min(idleTimeout, rateGrace).count());
        const auto response = steady.readResponse();
        QVERIFY(response);
        // The status is compared directly because the response has already been checked to exist.
        QCOMPARE(response->status, 200);
        QCOMPARE(response->body, body);
    }

    void idleConnectionIsClosedButAWaitingHandlerIsNot()
    {
        constexpr std::chrono::milliseconds idle{200};
        http::ServerOptions options;
        options.idleTimeout = idle;
        const quint16 shortPort = startServer(options);

        RawHttpClient silent(shortPort);
        QVERIFY(silent.isConnected());
        // A connection that never sends anything is closed after the idle time.
        QVERIFY(silent.waitForClosed());

        // A half-sent request is idle too.
        RawHttpClient halfway(shortPort);
        // The connection is left partway through a header field.
        halfway.send("GET /hello HTTP/1.1\r\nHost:");
        QVERIFY(halfway.waitForClosed());

        // The handler's own wait is no idleness of the client.
        RawHttpClient busy(shortPort);
        busy.send(RawHttpClient::request("GET", "/wait"));
        // From here the handler is waiting, and the client has nothing more to send.
        QTRY_COMPARE(_atGate, 1);
        // Two idle connections opened after it are closed one after the other: busy has waited longer than both.
        for (int later = 0; later < 2; ++later)
            QVERIFY(RawHttpClient(shortPort).waitForClosed());
        // Two idle connections were each closed after about 200 ms, so busy has been open longer
        // than twice the idle time and is still connected.
        QVERIFY(busy.isConnected());
        emit _gate.opened();
        const auto response = busy.readResponse();
        QVERIFY(response);
        QCOMPARE(response->body, QByteArray("waited"));
    }

    void throwingHandlerGetsGeneric500()
    {
        // The failure must be logged as a warning naming the method, the path and the exception
        // text.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HTTP handler failed for GET /throw.*boom"));
        RawHttpClient client(port());
        client.send(RawHttpClient::request("GET", "/throw"));
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 500);
        // The client sees only a generic 500 with plain-text content. The exception text does not
        // reach the client.
        QCOMPARE(response->body, QByteArray("Internal Server Error"));
        QCOMPARE(response->header("Content-Type"), QByteArray("text/plain"));
        // The request log, unlike the response, carries the exception text.
        QVERIFY(_log.last().contains("Error thrown by handler: boom"));
        // The connection goes on.
        client.send(RawHttpClient::request("GET", "/hello"));
        // A handler failure does not end the connection.
        QVERIFY(client.readResponse());
    }

    void requestLogShowsPathAndQueryButNoHeadersOrBody()
    {
        // The body and the header value both contain "secret", so the last check finds them if
        // either is logged.
        const auto response = testing_support::fetch(port(), "POST", "/echo?page=2", "token-secret-body",
                                                     {{"x-user-id", "uid-secret-header"}});
        QVERIFY(response);
        QCOMPARE(_log.size(), 1);
        const QString line = _log.first();
        const QStringList fields = line.split('\t');
        // The five tab-separated fields are the time, the duration, the method, the status in
        // brackets, and the path with its query.
        QCOMPARE(fields.size(), 5);
        QVERIFY(QDateTime::fromString(fields[0], Qt::ISODateWithMs).isValid());
        QVERIFY(fields[1].endsWith(" ms"));
        QCOMPARE(fields[2], QStringLiteral("POST"));
        QCOMPARE(fields[3], QStringLiteral("[200]"));
        QCOMPARE(fields[4], QStringLiteral("/echo?page=2"));
        QVERIFY(!line.contains("secret"));
    }
};

QTEST_GUILESS_MAIN(ServerFrameTest)
#include "tst_server_frame.moc"
