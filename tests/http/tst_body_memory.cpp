// What request bodies may hold of the memory: nothing before their sink admits them, no more than the
// budget together, and a failed allocation ends one request, not the program.

#include "platform/http/http_router.h"
#include "platform/http/http_server.h"
#include "tests/support/raw_http_client.h"

#include <QRegularExpression>
#include <QtTest>

#include <qcoro/qcorosignal.h>

using testing_support::RawHttpClient;
using testing_support::statusOf;

class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

namespace {

// A sink whose admission and allocation the test decides.
class ScriptedSink final : public http::BodySink {
public:
    Gate *admissionGate = nullptr;  // admit() waits for it when set
    std::optional<http::Response> refusal;
    bool failAllocation = false;
    int *buffersTaken = nullptr;
    QByteArray buffer;

    QCoro::Task<std::optional<http::Response>> admit(qint64) override
    {
        if (admissionGate)
            co_await qCoro(admissionGate, &Gate::opened);
        co_return refusal;
    }
    char *bodyBuffer(qint64 length) override
    {
        if (failAllocation)
            throw std::bad_alloc();
        ++*buffersTaken;
        buffer.resize(length);
        return buffer.data();
    }
    void bodyReceived(qint64) override {}
};

QByteArray head(const QByteArray &path, qint64 length)
{
    return "PUT " + path + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(length) + "\r\n\r\n";
}

}  // namespace

class BodyMemoryTest : public QObject {
    Q_OBJECT

    Gate _admission;
    int _buffersTaken = 0;
    std::unique_ptr<http::Server> _server;
    QList<QByteArray> _bodies;  // bodies that reached the handler

    quint16 start(qint64 budget = http::kMaxBodyMemoryBytes)
    {
        auto router = std::make_shared<http::Router>();
        const auto keep = [this](http::Request &request) -> QCoro::Task<http::Response> {
            _bodies << (request.bodySink ? static_cast<ScriptedSink *>(request.bodySink.get())->buffer : request.body);
            co_return http::Response::text(200, "OK");
        };
        const auto errors = [](int status, const QString &text) {
            return http::Response::text(status, "Upload error: " + text);
        };
        router->put("/plain", keep, {1000, errors, {}});
        const auto sinkRoute = [&](const QByteArray &name, auto configure) {
            router->put(QString::fromLatin1(name), keep,
                        {http::kMaxBodyBytes, errors, [this, configure](const http::Request &, const QStringList &) {
                             auto sink = std::make_shared<ScriptedSink>();
                             sink->buffersTaken = &_buffersTaken;
                             configure(*sink);
                             return std::shared_ptr<http::BodySink>(sink);
                         }});
        };
        sinkRoute("/refused", [](ScriptedSink &sink) { sink.refusal = http::Response::text(404, "Session not found"); });
        sinkRoute("/held", [this](ScriptedSink &sink) { sink.admissionGate = &_admission; });
        sinkRoute("/failing", [](ScriptedSink &sink) { sink.failAllocation = true; });
        sinkRoute("/sink", [](ScriptedSink &) {});
        http::ServerOptions options;
        options.bodyPlans = http::Router::bodyPlannerFor(router);
        options.maxBodyMemoryBytes = budget;
        _server = std::make_unique<http::Server>(http::Router::handlerFor(router), options);
        _server->listen(QHostAddress::LocalHost, 0);
        return _server->port();
    }

private slots:
    void init()
    {
        _buffersTaken = 0;
        _bodies.clear();
    }

    void cleanup()
    {
        emit _admission.opened();
        _server.reset();
    }

    // Only the header block is sent: the refusal comes without the body, and no buffer was taken for it.
    void aRefusedBodyIsNeverRead()
    {
        RawHttpClient client(start());
        client.send(head("/refused", http::kMaxBodyBytes));
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 404);
        QCOMPARE(response->body, QByteArray("Session not found"));
        QCOMPARE(response->header("Connection"), QByteArray("close"));
        QVERIFY(client.waitForClosed());
        QCOMPARE(_buffersTaken, 0);
        QCOMPARE(_server->bodyMemoryHeld(), 0);
    }

    // While the sink decides, nothing of the body is taken, and "100 Continue" waits for its yes.
    void theBodyWaitsForItsAdmission()
    {
        RawHttpClient client(start());
        client.send("PUT /held HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
        QVERIFY(!client.readResponse(false, std::chrono::milliseconds(300)));
        QCOMPARE(_buffersTaken, 0);
        QCOMPARE(_server->bodyMemoryHeld(), 0);
        emit _admission.opened();
        const auto interim = client.readResponse();
        QCOMPARE(statusOf(interim), 100);
        client.send("hello");
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(_bodies, QList<QByteArray>{"hello"});
        QTRY_COMPARE(_server->bodyMemoryHeld(), 0);
    }

    // Bodies coming in hold their memory; one more that does not fit is refused in the route's form, and
    // the ones already coming go on.
    void bodiesBeyondTheBudgetAreRefused_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("collected by the frame") << QByteArray("/plain");
        QTest::newRow("taken by a sink") << QByteArray("/sink");
    }

    void bodiesBeyondTheBudgetAreRefused()
    {
        QFETCH(QByteArray, path);
        const quint16 port = start(1500);
        RawHttpClient first(port);
        first.send(head(path, 1000) + QByteArray(400, 'a'));
        QTRY_COMPARE(_server->bodyMemoryHeld(), 1000);

        RawHttpClient second(port);
        second.send(head(path, 600));
        const auto refused = second.readResponse();
        QCOMPARE(statusOf(refused), 503);
        QCOMPARE(refused->body, QByteArray("Upload error: Server busy, try again"));
        QVERIFY(second.waitForClosed());

        first.send(QByteArray(600, 'b'));
        const auto response = first.readResponse();
        QCOMPARE(statusOf(response), 200);
        QCOMPARE(_bodies, QList<QByteArray>{QByteArray(400, 'a') + QByteArray(600, 'b')});
        // Given back with the request: the next one fits again.
        QTRY_COMPARE(_server->bodyMemoryHeld(), 0);
        RawHttpClient third(port);
        third.send(head(path, 600) + QByteArray(600, 'c'));
        const auto later = third.readResponse();
        QCOMPARE(statusOf(later), 200);
    }

    // While other addresses hold body memory, one address may not take more than its share, even where the
    // budget has room: a third address still finds some.
    void oneAddressTakesNoMoreThanItsShare()
    {
        const quint16 port = start(3000);
        const QHostAddress hog("127.0.0.2"), other("127.0.0.3"), third("127.0.0.4");
        RawHttpClient first(port, QHostAddress::LocalHost, hog);
        first.send(head("/plain", 1000));
        RawHttpClient second(port, QHostAddress::LocalHost, other);
        second.send(head("/plain", 1000));
        QTRY_COMPARE(_server->bodyMemoryHeld(), 2000);

        RawHttpClient more(port, QHostAddress::LocalHost, hog);
        more.send(head("/plain", 1000));
        const auto refused = more.readResponse();
        QCOMPARE(statusOf(refused), 503);
        QCOMPARE(refused->body, QByteArray("Upload error: Server busy, try again"));

        RawHttpClient newcomer(port, QHostAddress::LocalHost, third);
        newcomer.send(head("/plain", 1000) + QByteArray(1000, 'n'));
        QCOMPARE(statusOf(newcomer.readResponse()), 200);
        first.send(QByteArray(1000, 'f'));
        QCOMPARE(statusOf(first.readResponse()), 200);
    }

    // A declared body above the route's own limit, or a chunked one growing past it, is refused unread.
    void aBodyAboveTheRoutesLimitIsRefusedUnread_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("declared") << head("/plain", 1001);
        QTest::newRow("chunked") << QByteArray("PUT /plain HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                                               "3e8\r\n" + QByteArray(1000, 'x') + "\r\n1\r\n");
    }

    void aBodyAboveTheRoutesLimitIsRefusedUnread()
    {
        QFETCH(QByteArray, bytes);
        RawHttpClient client(start());
        client.send(bytes);
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 413);
        QCOMPARE(response->body, QByteArray("Upload error: Request body is larger than 1000 bytes"));
        QVERIFY(client.waitForClosed());
        QVERIFY(_bodies.isEmpty());
    }

    // The allocation of a body's buffer fails: that request gets 500 in the route's form, the server goes on.
    void aFailedAllocationEndsOnlyItsRequest()
    {
        const quint16 port = start();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("HTTP connection from .* failed: .*bad_alloc"));
        RawHttpClient client(port);
        client.send(head("/failing", 1000));
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 500);
        QCOMPARE(response->body, QByteArray("Upload error: Internal Server Error"));
        QVERIFY(client.waitForClosed());
        QTRY_COMPARE(_server->bodyMemoryHeld(), 0);

        RawHttpClient next(port);
        next.send(head("/sink", 5) + "hello");
        const auto served = next.readResponse();
        QCOMPARE(statusOf(served), 200);
    }
};

QTEST_GUILESS_MAIN(BodyMemoryTest)
#include "tst_body_memory.moc"
