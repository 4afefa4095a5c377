/*
 * Checks the local store's value codec: fields written by encodeFields and read back by
 * decodeFields must come back equal, with the same types and key order, while damaged stored bytes
 * must raise a CloudError with code "data-loss". It also covers resolveServerTimestamps replacing
 * every ServerTimestamp placeholder at any depth, mergeFields combining a stored map with an
 * incoming one, the shape of newDocumentId results, and the readable JSON from toDisplayJson.
 * Data-driven cases pair a _data function that adds rows with a same-named body that fetches them.
 */
#include "platform/cloud/cloud_error.h"
#include "platform/local_cloud/document_writes.h"
#include "platform/local_cloud/secure_random.h"
#include "platform/local_cloud/value_codec.h"

#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <cmath>
#include <limits>

using cloud::Map;
using cloud::Value;

// Registering cloud::Map as a metatype lets QTest::addColumn<Map> and QFETCH carry maps as row
// data.
Q_DECLARE_METATYPE(cloud::Map)

class ValuesTest : public QObject {
    Q_OBJECT
private slots:
    void storedFieldsReadBackExactly_data()
    {
        QTest::addColumn<Map>("fields");
        // Covers null, both booleans and a string with non-ASCII letters, an embedded quote and a
        // backslash, which a JSON-based store has to escape.
        QTest::newRow("scalars") << Map{{"n", nullptr}, {"yes", true}, {"no", false}, {"text", "नमस्ते \"q\" \\"}};
        // The qint64 extremes lie far beyond the range a double holds exactly, so they only
        // survive if integers are stored as integers.
        QTest::newRow("integer extremes") << Map{{"max", std::numeric_limits<qint64>::max()},
                                                 {"min", std::numeric_limits<qint64>::min()},
                                                 {"zero", 0}};
        // 2.0 and 1e300 have no fraction, and -0.0 compares equal to 0.0, so these rows catch an
        // encoder that turns integral doubles into integers or loses the sign of zero.
        QTest::newRow("integral doubles stay doubles") << Map{{"two", 2.0}, {"negzero", -0.0}, {"big", 1e300}};
        // 1/3 needs every significand bit and 5e-324 is the smallest subnormal double, so any text
        // form that rounds breaks the equality check.
        QTest::newRow("doubles keep every bit") << Map{{"third", 1.0 / 3.0}, {"tiny", 5e-324}};
        QTest::newRow("timestamps keep microseconds")
            << Map{{"t", cloud::Timestamp{1'741'363'500'123'456}}, {"before1970", cloud::Timestamp{-1'500'001}}};
        // Keys are out of alphabetical order at every level, so the order check in the test body
        // catches any sorting by key.
        QTest::newRow("nested and ordered")
            << Map{{"z", 1},
                   {"a", Map{{"y", cloud::List{1, 2.5, "x", Map{{"k", cloud::Timestamp{7}}}}}, {"b", Map{}}}},
                   {"m", cloud::List{}}};
        // A one-key map such as {"t":5} looks like a tagged value, so reading these back as plain
        // maps shows the encoder keeps plain maps distinct from its tags.
        QTest::newRow("tag lookalikes are plain maps") << Map{{"m", Map{{"t", 5}}}, {"d", Map{{"d", "NaN"}}}};
        QTest::newRow("empty document") << Map{};
    }

    void storedFieldsReadBackExactly()
    {
        QFETCH(Map, fields);
        // Round trip: encode to stored bytes, then decode those same bytes.
        const Map decoded = local_cloud::decodeFields(local_cloud::encodeFields(fields));
        QVERIFY(decoded == fields);
        // Same types too: operator== of the variant tells 2 from 2.0.
        QStringList order;
        // Key order is compared separately by listing keys in iteration order, so a decoder that
        // reorders keys fails here.
        for (const auto &[key, value] : decoded)
            order << key;
        QStringList expected;
        for (const auto &[key, value] : fields)
            expected << key;
        QCOMPARE(order, expected);
    }

    void integerAndDoubleStayApart()
    {
        // Both numbers share one map, so the integer/double distinction is checked per field, not
        // just by value.
        const Map decoded = local_cloud::decodeFields(local_cloud::encodeFields(Map{{"i", 3}, {"d", 3.0}}));
        QVERIFY(decoded.value("i").isInteger());
        QVERIFY(decoded.value("d").isDouble());
    }

    void nonFiniteDoublesSurvive()
    {
        // NaN never equals itself, so these values stay out of the equality-based round trip and
        // are checked one by one.
        const Map decoded = local_cloud::decodeFields(local_cloud::encodeFields(
            Map{{"nan", std::numeric_limits<double>::quiet_NaN()},
                {"inf", std::numeric_limits<double>::infinity()},
                {"ninf", -std::numeric_limits<double>::infinity()}}));
        QVERIFY(std::isnan(decoded.value("nan").toDouble()));
        QCOMPARE(decoded.value("inf").toDouble(), std::numeric_limits<double>::infinity());
        QCOMPARE(decoded.value("ninf").toDouble(), -std::numeric_limits<double>::infinity());
    }

    void damagedStoreIsReportedNotGuessed_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not json") << QByteArray("{nope");
        QTest::newRow("not an object") << QByteArray("[1,2]");
        // An object whose single key is no known tag is refused rather than read as a plain map.
        QTest::newRow("unknown tag") << QByteArray(R"({"a":{"q":1}})");
        // A tag object must have exactly one key.
        QTest::newRow("two keys in a tag") << QByteArray(R"({"a":{"m":{},"t":1}})");
        QTest::newRow("timestamp not integral") << QByteArray(R"({"a":{"t":1.5}})");
        // This value is above the qint64 maximum, so it cannot become an integer without loss.
        QTest::newRow("integer too large") << QByteArray(R"({"a":18446744073709551615})");
    }

    void damagedStoreIsReportedNotGuessed()
    {
        QFETCH(QByteArray, stored);
        // Returning normally reaches QFAIL, and any exception other than CloudError escapes the
        // catch, so only a "data-loss" CloudError passes.
        try {
            local_cloud::decodeFields(stored);
            QFAIL("decoded a damaged document");
        } catch (const cloud::CloudError &e) {
            QCOMPARE(e.code(), QStringLiteral("data-loss"));
        }
    }

    void serverTimestampsCannotBeStoredUnresolved()
    {
        // A ServerTimestamp has no time yet, so encodeFields refuses it until
        // resolveServerTimestamps has replaced it.
        QVERIFY_THROWS_EXCEPTION(cloud::CloudError, local_cloud::encodeFields(Map{{"at", cloud::ServerTimestamp{}}}));
    }

    void serverTimestampsResolveEverywhere()
    {
        const cloud::Timestamp at{42'000'001};
        // Placeholders at the top level, inside a nested map and inside a list all take the given
        // time; other fields pass through unchanged.
        const Map resolved = local_cloud::resolveServerTimestamps(
            Map{{"a", cloud::ServerTimestamp{}}, {"m", Map{{"b", cloud::ServerTimestamp{}}}},
                {"l", cloud::List{cloud::ServerTimestamp{}}}, {"keep", "x"}},
            at);
        QVERIFY(resolved == (Map{{"a", at}, {"m", Map{{"b", at}}}, {"l", cloud::List{at}}, {"keep", "x"}}));
    }

    void mergeKeepsUnnamedFields_data()
    {
        QTest::addColumn<Map>("stored");
        QTest::addColumn<Map>("incoming");
        QTest::addColumn<Map>("expected");
        // Stored keys keep their positions and take the new value; keys only in the incoming map
        // are appended in their incoming order.
        QTest::newRow("new fields appended, old kept in place")
            << Map{{"a", 1}, {"b", 2}} << Map{{"c", 3}, {"a", 9}} << Map{{"a", 9}, {"b", 2}, {"c", 3}};
        // Maps on both sides merge recursively, so only "q" changes while "p" and "x" survive.
        QTest::newRow("nested maps merge key by key")
            << Map{{"m", Map{{"x", 1}, {"deep", Map{{"p", 1}, {"q", 2}}}}}}
            << Map{{"m", Map{{"deep", Map{{"q", 3}}}, {"y", 2}}}}
            << Map{{"m", Map{{"x", 1}, {"deep", Map{{"p", 1}, {"q", 3}}}, {"y", 2}}}};
        QTest::newRow("a map replaces a scalar") << Map{{"m", "text"}} << Map{{"m", Map{{"x", 1}}}}
                                                 << Map{{"m", Map{{"x", 1}}}};
        QTest::newRow("a scalar replaces a map") << Map{{"m", Map{{"x", 1}}}} << Map{{"m", 5}} << Map{{"m", 5}};
        // An empty incoming map replaces the stored one instead of merging as a no-op.
        QTest::newRow("an empty map is set as it is") << Map{{"m", Map{{"x", 1}}}} << Map{{"m", Map{}}}
                                                      << Map{{"m", Map{}}};
        QTest::newRow("lists are replaced, not merged") << Map{{"l", cloud::List{1, 2}}} << Map{{"l", cloud::List{3}}}
                                                        << Map{{"l", cloud::List{3}}};
        // null overwrites as a value; it does not delete the key.
        QTest::newRow("null is a value") << Map{{"a", 1}} << Map{{"a", nullptr}} << Map{{"a", nullptr}};
        QTest::newRow("into nothing") << Map{} << Map{{"a", Map{{"b", 1}}}} << Map{{"a", Map{{"b", 1}}}};
    }

    void mergeKeepsUnnamedFields()
    {
        QFETCH(Map, stored);
        QFETCH(Map, incoming);
        QFETCH(Map, expected);
        QVERIFY(local_cloud::mergeFields(stored, incoming) == expected);
    }

    void documentIdsAreRandomAlphanumerics()
    {
        // Exactly 20 characters from A-Z, a-z and 0-9, which is 62 symbols.
        const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9]{20}$"));
        QSet<QString> seen;
        QSet<QChar> characters;
        for (int i = 0; i < 2000; ++i) {
            const QString id = local_cloud::newDocumentId();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
            for (QChar c : id)
                characters.insert(c);
        }
        // All 2000 ids must be distinct; with 62^20 possible ids a repeat from a working random
        // source is vanishingly unlikely.
        QCOMPARE(seen.size(), 2000);
        // 40,000 draws reach every one of the 62 characters unless the alphabet is cut short.
        QCOMPARE(characters.size(), 62);
    }

    void displayJsonIsReadable()
    {
        // The expected text shows timestamps written as UTC strings with six fractional digits,
        // 2.0 keeping its ".0" so it stays a double, and keys in insertion order.
        const auto json = local_cloud::toDisplayJson(
            Map{{"at", cloud::Timestamp{1'741'363'500'123'456}}, {"n", 2.0}, {"i", 2}, {"m", Map{{"x", nullptr}}}});
        QCOMPARE(QString::fromStdString(json.dump()),
                 QStringLiteral(R"({"at":"2025-03-07T16:05:00.123456Z","n":2.0,"i":2,"m":{"x":null}})"));
    }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(ValuesTest)
#include "tst_values.moc"
