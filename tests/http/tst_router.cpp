/*
 * Checks http::Router path matching through five upload-style routes. Each handler answers with
 * its own name and the path parameters it received, so the response body shows which route was
 * chosen and what each placeholder captured. The tests cover the method, case, slashes, empty and
 * multi-segment placeholders, and non-path targets. The last test shows that routes are tried in
 * registration order.
 */
#include "platform/http/http_router.h"

#include <QtTest>

namespace {

QCoro::Task<http::Response> answerText(QString text)
{
    // The handler's result is a coroutine task, so the router can await handlers that finish
    // later.
    co_return http::Response::text(200, text);
}

// A handler that answers with its own name and the path parameters it got.
http::Handler named(const QString &name)
{
    // name is captured by value because the handler outlives the call to named().
    return [name](http::Request &request) {
        // The body is "name|p1,p2": "ping|" means no parameters, and "chunk|abc,7" means two, in
        // path order.
        return answerText(name + QLatin1Char('|') + request.pathParams.join(QLatin1Char(',')));
    };
}

http::Router uploadLikeRouter()
{
    // Only GET, POST and PUT routes are registered. HEAD is never registered itself and reaches
    // the GET handler through the router.
    http::Router router;
    router.get("/ping", named("ping"));
    router.post("/auth/token", named("token"));
    router.get("/upload/<id>/status", named("status"));
    router.put("/upload/<id>/<chunk>", named("chunk"));
    router.post("/upload/<id>/complete", named("complete"));
    return router;
}

}  // namespace

class RouterTest : public QObject {
    Q_OBJECT
private slots:
    void matching_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");

        // Every miss, whatever its cause, gets the same 404 body, "Route not found".
        QTest::newRow("GET /ping") << QByteArray("GET") << QByteArray("/ping") << 200 << "ping|";
        QTest::newRow("HEAD runs the GET handler") << QByteArray("HEAD") << QByteArray("/ping") << 200 << "ping|";
        QTest::newRow("wrong method") << QByteArray("POST") << QByteArray("/ping") << 404 << "Route not found";
        // Matching is exact per segment: an extra trailing slash, a different letter case or a
        // missing segment each fail.
        QTest::newRow("trailing slash") << QByteArray("GET") << QByteArray("/ping/") << 404 << "Route not found";
        QTest::newRow("case counts") << QByteArray("GET") << QByteArray("/Ping") << 404 << "Route not found";
        QTest::newRow("GET on a POST route") << QByteArray("GET") << QByteArray("/auth/token") << 404
                                             << "Route not found";
        QTest::newRow("prefix only") << QByteArray("GET") << QByteArray("/upload/abc") << 404 << "Route not found";
        QTest::newRow("placeholder") << QByteArray("GET") << QByteArray("/upload/abc-1/status") << 200
                                     << "status|abc-1";
        // A placeholder needs at least one character, so the empty segment between the two slashes
        // does not match <id>.
        QTest::newRow("empty placeholder") << QByteArray("GET") << QByteArray("/upload//status") << 404
                                           << "Route not found";
        QTest::newRow("two placeholders in order") << QByteArray("PUT") << QByteArray("/upload/abc/7") << 200
                                                   << "chunk|abc,7";
        // A placeholder is not kept from matching a word used literally by another route, so
        // "status" fills <chunk> here.
        QTest::newRow("a placeholder takes any segment") << QByteArray("PUT") << QByteArray("/upload/abc/status")
                                                         << 200 << "chunk|abc,status";
        QTest::newRow("placeholder spans no slash") << QByteArray("GET") << QByteArray("/upload/a/b/status") << 404
                                                    << "Route not found";
        QTest::newRow("literal after placeholder") << QByteArray("POST") << QByteArray("/upload/abc/complete")
                                                   << 200 << "complete|abc";
        // Only origin-form paths are matched: neither the asterisk form nor a full URL reaches any
        // route.
        QTest::newRow("not a path") << QByteArray("GET") << QByteArray("*") << 404 << "Route not found";
        QTest::newRow("absolute form") << QByteArray("GET") << QByteArray("http://host/ping") << 404
                                       << "Route not found";
    }

    void matching()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QString, body);

        const http::Router router = uploadLikeRouter();
        http::Request request;
        request.method = method;
        request.path = path;
        // waitFor drives the returned task to completion, so the test can read the response
        // synchronously.
        const http::Response response = QCoro::waitFor(router.route(request));
        QCOMPARE(response.status, status);
        QCOMPARE(QString::fromUtf8(response.body), body);
    }

    void firstMatchingEntryWins()
    {
        http::Router router;
        router.get("/files/<name>", named("any"));
        router.get("/files/latest", named("latest"));
        http::Request request;
        request.method = "GET";
        request.path = "/files/latest";
        // The placeholder route is registered first and takes "latest" as its parameter: the later
        // literal route is never reached.
        QCOMPARE(QCoro::waitFor(router.route(request)).body, QByteArray("any|latest"));
    }
};

QTEST_GUILESS_MAIN(RouterTest)
#include "tst_router.moc"
