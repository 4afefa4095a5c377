#include "platform/http/json_body.h"

#include <QtTest>

class JsonBodyTest : public QObject {
    Q_OBJECT
private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");  // the "name" member, or the start of the error
        QTest::addColumn<bool>("fails");

        QTest::newRow("UTF-8 by default") << QByteArray() << QByteArray("{\"name\":\"Jos\xc3\xa9\"}")
                                          << QStringLiteral("José") << false;
        QTest::newRow("named UTF-8") << QByteArray("application/json; charset=UTF-8")
                                     << QByteArray("{\"name\":\"Jos\xc3\xa9\"}") << QStringLiteral("José") << false;
        QTest::newRow("Latin-1") << QByteArray("application/json; charset=\"ISO-8859-1\"")
                                 << QByteArray("{\"name\":\"Jos\xe9\"}") << QStringLiteral("José") << false;
        QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-nothing")
                                         << QByteArray("{\"name\":\"a\"}") << QStringLiteral("Unsupported charset")
                                         << true;
        QTest::newRow("array") << QByteArray() << QByteArray("[1]") << QStringLiteral("Request body is not a JSON object")
                               << true;
        QTest::newRow("text") << QByteArray() << QByteArray("\"name\"")
                              << QStringLiteral("Request body is not a JSON object") << true;
        QTest::newRow("empty") << QByteArray() << QByteArray() << QStringLiteral("[json.exception.parse_error.101]")
                               << true;
        QTest::newRow("trailing garbage") << QByteArray() << QByteArray("{} x")
                                          << QStringLiteral("[json.exception.parse_error.101]") << true;
    }

    void decoding()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        QFETCH(bool, fails);
        http::Request request;
        if (!contentType.isEmpty())
            request.headers.emplace_back("content-type", contentType);
        request.body = body;
        try {
            const auto json = http::jsonObjectBody(request);
            QVERIFY(!fails);
            QCOMPARE(QString::fromStdString(json["name"].get<std::string>()), name);
        } catch (const std::exception &error) {
            QVERIFY2(fails, error.what());
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(name), error.what());
        }
    }
};

QTEST_GUILESS_MAIN(JsonBodyTest)
#include "tst_json_body.moc"
