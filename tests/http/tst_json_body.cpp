/*
 * Checks the JSON request-body decoder: the charset is chosen from the content-type header, the
 * body must be a JSON object, the result must match nlohmann's own ordered parse, and size, depth
 * and member limits are enforced. Each data function feeds rows to the slot of the same name,
 * which builds an http::Request, calls http::jsonObjectBody and checks either the decoded value or
 * the thrown error's text.
 */
#include "platform/http/json_body.h"

#include <QtTest>

class JsonBodyTest : public QObject {
    Q_OBJECT
private slots:
    void decoding_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // One column serves two uses: for a row that decodes it is the expected value of "name",
        // and for a row that fails it is a prefix the error text must start with.
        QTest::addColumn<QString>("name");  // the "name" member, or the start of the error
        QTest::addColumn<bool>("fails");

        // No content-type header is set for rows whose type is empty, so this row and the shape
        // rows below exercise the default charset.
        QTest::newRow("UTF-8 by default") << QByteArray() << QByteArray("{\"name\":\"Jos\xc3\xa9\"}")
                                          << QStringLiteral("José") << false;
        QTest::newRow("named UTF-8") << QByteArray("application/json; charset=UTF-8")
                                     << QByteArray("{\"name\":\"Jos\xc3\xa9\"}") << QStringLiteral("José") << false;
        // The two rows before this one use the two-byte UTF-8 form of the letter, and this row
        // uses its one-byte Latin-1 form. All three must yield the same string. The quoted charset
        // value must also be understood.
        QTest::newRow("Latin-1") << QByteArray("application/json; charset=\"ISO-8859-1\"")
                                 << QByteArray("{\"name\":\"Jos\xe9\"}") << QStringLiteral("José") << false;
        QTest::newRow("unknown charset") << QByteArray("application/json; charset=x-nothing")
                                         << QByteArray("{\"name\":\"a\"}") << QStringLiteral("Unsupported charset")
                                         << true;
        QTest::newRow("array") << QByteArray() << QByteArray("[1]") << QStringLiteral("Request body is not a JSON object")
                               << true;
        QTest::newRow("text") << QByteArray() << QByteArray("\"name\"")
                              << QStringLiteral("Request body is not a JSON object") << true;
        // Both failing parse rows only pin the prefix of nlohmann's parse-error message, so any
        // wording that follows it may change.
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
        // The lowercase header name is what the decoder is handed, so any charset lookup has to
        // match it.
        if (!contentType.isEmpty())
            request.headers.emplace_back("content-type", contentType);
        request.body = body;
        try {
            const auto json = http::jsonObjectBody(request);
            QVERIFY(!fails);
            QCOMPARE(QString::fromStdString(json["name"].get<std::string>()), name);
        } catch (const std::exception &error) {
            QVERIFY2(fails, error.what());
            // startsWith against an empty expectation would pass for any error, so every failing
            // row names a non-empty prefix.
            QVERIFY2(QString::fromUtf8(error.what()).startsWith(name), error.what());
        }
    }

    // Valid bodies decode as nlohmann's own parser decodes them, a repeated member included.
    void sameDocumentAsTheLibrary_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("flat") << QByteArray(R"({"fileName":"a.jpg","totalChunks":3,"totalBytes":12582912})");
        QTest::newRow("every type") << QByteArray(
            R"({"s":"\u00e9\n","i":-7,"u":18446744073709551615,"f":1.5e300,"t":true,"n":null,"a":[1,[2,{}]],"o":{"x":{"y":[]}}})");
        QTest::newRow("repeated member keeps its first place and last value")
            << QByteArray(R"({"uid":"a","token":"t","uid":"b","o":{"k":1,"k":{"z":2}}})");
        QTest::newRow("empty object") << QByteArray("{}");
    }

    void sameDocumentAsTheLibrary()
    {
        QFETCH(QByteArray, body);
        http::Request request;
        request.body = body;
        const auto decoded = http::jsonObjectBody(request);
        // ordered_json keeps members in insertion order, so comparing the two dumps also checks
        // member order, not only the values.
        const auto expected = nlohmann::ordered_json::parse(body.constData(), body.constData() + body.size());
        QCOMPARE(QByteArray::fromStdString(decoded.dump()), QByteArray::fromStdString(expected.dump()));
    }

    void limits_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");  // empty: decodes

        const auto padded = [](qsizetype size) {
            const QByteArray frame = "{\"a\":\"\"}";
            // The frame `{"a":""}` is 8 bytes, so padded(65536) inserts 65528 x's and the body is
            // exactly 65536 bytes long.
            return "{\"a\":\"" + QByteArray(size - frame.size(), 'x') + "\"}";
        };
        QTest::newRow("largest body") << padded(http::kMaxJsonBodyBytes) << QString();
        QTest::newRow("one byte more") << padded(http::kMaxJsonBodyBytes + 1)
                                       << QStringLiteral("JSON request body is larger than 65536 bytes");

        const auto nested = [](int levels) {
            // The object counts as one level and each bracket pair adds one. For example,
            // nested(3) is {"a":[[]]}, which is 3 levels deep.
            return "{\"a\":" + QByteArray(levels - 1, '[') + QByteArray(levels - 1, ']') + '}';
        };
        QTest::newRow("deepest nesting") << nested(http::kMaxJsonDepth) << QString();
        QTest::newRow("one level deeper") << nested(http::kMaxJsonDepth + 1)
                                          << QStringLiteral("JSON request body nests deeper than 32 levels");

        const auto members = [](int count) {
            QByteArray body = "{";
            for (int i = 0; i < count; ++i)
                body += (i ? ",\"" : "\"") + QByteArray::number(i, 36) + "\":0";
            return body + '}';
        };
        const QString tooMany = QStringLiteral("JSON request body has more than 1000 members");
        QTest::newRow("most members") << members(http::kMaxJsonMembers) << QString();
        QTest::newRow("one member more") << members(http::kMaxJsonMembers + 1) << tooMany;
        // Members are counted even when names repeat: 1000 "a":0 plus one more gives 1001. In the
        // next row, the member "a" counts 1 and its array holds 999 empty arrays and one 0, which
        // gives 1 + 999 + 1 = 1001, one over the limit.
        QTest::newRow("one name over and over")
            << "{" + QByteArray("\"a\":0,").repeated(http::kMaxJsonMembers) + "\"a\":0}" << tooMany;
        // Array elements count as members, nested ones too.
        QTest::newRow("elements count") << "{\"a\":[" + QByteArray("[],").repeated(http::kMaxJsonMembers - 1) + "0]}"
                                        << tooMany;
    }

    void limits()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        http::Request request;
        request.body = body;
        // Only JsonBodyLimitError is caught here. Any other exception escapes the slot and fails
        // the row, so limit errors must use that type.
        try {
            (void)http::jsonObjectBody(request);
            QVERIFY2(error.isEmpty(), "decoded a body beyond the limits");
        } catch (const http::JsonBodyLimitError &limit) {
            // The limit messages are compared whole, not by prefix.
            QCOMPARE(QString::fromUtf8(limit.what()), error);
        }
    }
};

QTEST_GUILESS_MAIN(JsonBodyTest)
#include "tst_json_body.moc"
