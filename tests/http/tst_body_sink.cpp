/*
 * Checks how the server hands a request body to a sink chosen per request. The body plan's
 * provider is asked for each request with a body; a RecordingSink gets a buffer, cumulative
 * progress reports and the final length, and the handler then sees request.bodySink with an empty
 * request.body. A provider that returns null, or a request without a body, leaves the body
 * collected as before. init builds a fresh server for every test, and the weak _sink shows whether
 * the server still holds the last sink.
 */
#include "platform/http/http_server.h"
#include "tests/support/raw_http_client.h"

#include <QtTest>

using testing_support::RawHttpClient;
using testing_support::statusOf;

namespace {

// Keeps what it is given and how it was told of it.
class RecordingSink final : public http::BodySink {
public:
    QByteArray buffer;
    QList<qint64> reports;
    // Stays -1 until bodyEnded is called.
    qint64 endedAt = -1;

    // The server decides the length: the declared Content-Length, or kMaxBodyBytes for a chunked
    // body.
    char *bodyBuffer(qint64 length) override
    {
        buffer = QByteArray(length, '\0');
        return buffer.data();
    }
    void bodyReceived(qint64 received) override { reports << received; }
    void bodyEnded(qint64 length) override { endedAt = length; }
};

}  // namespace

class BodySinkTest : public QObject {
    Q_OBJECT

    std::unique_ptr<http::Server> _server;
    QList<QByteArray> _askedFor;        // the paths the provider was asked about
    // Weak, so the test itself never keeps the sink alive; its expiry shows that the server
    // dropped it.
    std::weak_ptr<RecordingSink> _sink;  // the last sink handed out
    // Each stored Request keeps its bodySink pointer, so the sink outlives the connection for the
    // checks.
    QList<http::Request> _handled;

    QCoro::Task<http::Response> handle(http::Request &request)
    {
        _handled << request;
        co_return http::Response::text(200, QStringLiteral("OK"));
    }

    quint16 port() const { return _server->port(); }

private slots:
    void init()
    {
        _askedFor.clear();
        _handled.clear();
        http::ServerOptions options;
        options.bodyPlans = [this](const http::Request &) {
            http::BodyPlan plan;
            plan.sinkFor = [this](const http::Request &head) -> std::shared_ptr<http::BodySink> {
                _askedFor << head.path;
                // Returning null declines, and the body is then collected into request.body.
                if (head.path != "/sink")
                    return nullptr;
                auto sink = std::make_shared<RecordingSink>();
                _sink = sink;
                return sink;
            };
            return plan;
        };
        _server = std::make_unique<http::Server>([this](http::Request &request) { return handle(request); }, options);
        _server->listen(QHostAddress::LocalHost, 0);
    }

    void cleanup() { _server.reset(); }

    void theSinkTakesTheBodyAsItArrives()
    {
        // Two different halves, so a byte placed at the wrong offset makes the buffer comparison
        // fail.
        const QByteArray body = QByteArray(300'000, 'a') + QByteArray(200'000, 'b');
        RawHttpClient client(port());
        // Only the first 300000 bytes are sent, so the handler must not run yet.
        client.send("PUT /sink HTTP/1.1\r\nContent-Length: 500000\r\n\r\n" + body.left(300'000));
        QTRY_VERIFY(_sink.lock() && !_sink.lock()->reports.isEmpty());
        QVERIFY(_handled.isEmpty());
        // Reports are cumulative byte counts, so the latest one equals what has arrived so far.
        QCOMPARE(_sink.lock()->reports.last(), 300'000);
        client.send(body.mid(300'000));
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 200);

        QCOMPARE(_handled.size(), 1);
        const http::Request &request = _handled.first();
        QVERIFY(request.body.isEmpty());
        auto *sink = dynamic_cast<RecordingSink *>(request.bodySink.get());
        QVERIFY(sink);
        QVERIFY(sink->buffer == body);
        QCOMPARE(sink->reports.last(), 500'000);
        QVERIFY(std::is_sorted(sink->reports.begin(), sink->reports.end()));
        QCOMPARE(sink->endedAt, 500'000);
    }

    // Its length is known only at its end: the sink gets room for the most it may be, and then its end.
    void aChunkedBodyGoesToTheSinkToo()
    {
        RawHttpClient client(port());
        client.send("PUT /sink HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n");
        QTRY_VERIFY(_sink.lock() && !_sink.lock()->reports.isEmpty());
        QCOMPARE(_sink.lock()->reports.last(), 5);
        // A chunked body's length is known only at its terminating zero chunk, so bodyEnded has
        // not been called.
        QCOMPARE(_sink.lock()->endedAt, -1);
        client.send("6\r\n world\r\n0\r\n\r\n");
        const auto response = client.readResponse();
        QVERIFY(response);
        QCOMPARE(response->status, 200);

        QCOMPARE(_handled.size(), 1);
        QVERIFY(_handled.first().body.isEmpty());
        auto *sink = dynamic_cast<RecordingSink *>(_handled.first().bodySink.get());
        QVERIFY(sink);
        // The buffer keeps its full maximum size; only the first 11 bytes (5 + 6) hold the body.
        QCOMPARE(sink->buffer.size(), http::kMaxBodyBytes);
        QCOMPARE(sink->buffer.left(11), QByteArray("hello world"));
        QCOMPARE(sink->reports.last(), 11);
        QCOMPARE(sink->endedAt, 11);
    }

    void otherBodiesAreCollectedAsBefore_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("asked");
        QTest::newRow("declined") << QByteArray("PUT /other HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello") << QByteArray("hello")
                                  << true;
        QTest::newRow("chunked framing, declined")
            << QByteArray("PUT /other HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")
            << QByteArray("hello") << true;
        // With Content-Length 0 there is nothing to sink, so the provider is never asked even for
        // /sink.
        QTest::newRow("no body") << QByteArray("PUT /sink HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << QByteArray() << false;
    }

    void otherBodiesAreCollectedAsBefore()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, body);
        QFETCH(bool, asked);
        RawHttpClient client(port());
        client.send(request);
        QVERIFY(client.readResponse());
        QCOMPARE(_handled.size(), 1);
        QCOMPARE(_handled.first().body, body);
        QVERIFY(!_handled.first().bodySink);
        QCOMPARE(_askedFor.size(), asked ? 1 : 0);
    }

    void aClientThatLeavesMidBodyDropsTheSink()
    {
        {
            RawHttpClient client(port());
            client.send("PUT /sink HTTP/1.1\r\nContent-Length: 1000\r\n\r\n" + QByteArray(400, 'x'));
            QTRY_VERIFY(_sink.lock() && !_sink.lock()->reports.isEmpty());
        }
        // The server releases the sink once the connection is gone, and the handler is never
        // called.
        QTRY_VERIFY(_sink.expired());
        QVERIFY(_handled.isEmpty());
    }

    void aBodyTooLargeNeverReachesTheProvider()
    {
        RawHttpClient client(port());
        // One byte over kMaxBodyBytes is refused with 413 from the header block alone, before the
        // provider is asked.
        client.send("PUT /sink HTTP/1.1\r\nContent-Length: " + QByteArray::number(http::kMaxBodyBytes + 1) + "\r\n\r\n");
        const auto response = client.readResponse();
        QCOMPARE(statusOf(response), 413);
        QVERIFY(_askedFor.isEmpty());
    }
};

QTEST_GUILESS_MAIN(BodySinkTest)
#include "tst_body_sink.moc"
