/*
 * Table test of host::toUtf8: well-formed UTF-8 comes back byte for byte, while any malformed
 * input and a null pointer give an empty string.
 */
#include "host/console_utils.h"

#include <QtTest>

class ConsoleUtilsTest : public QObject {
    Q_OBJECT
private slots:
    void toUtf8_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("--minimized") << QByteArray("--minimized");
        QTest::newRow("devanagari") << QByteArray("\xe0\xa4\xb8\xe0\xa4\xb0") << QByteArray("\xe0\xa4\xb8\xe0\xa4\xb0");
        QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x93\xb7") << QByteArray("\xf0\x9f\x93\xb7");
        // Empty input is valid and stays empty.
        QTest::newRow("empty") << QByteArray("") << QByteArray();
        // One bad byte empties the whole result rather than being dropped or replaced, so "a" and
        // "z" do not survive.
        QTest::newRow("stray continuation byte") << QByteArray("a\x80z") << QByteArray();
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray();
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << QByteArray();
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray();
        // Valid bytes before a cut-off sequence are not kept either.
        QTest::newRow("truncated sequence") << QByteArray("ok\xe0\xa4") << QByteArray();
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << QByteArray();
    }

    void toUtf8()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        QCOMPARE(QByteArray::fromStdString(host::toUtf8(input.constData())), expected);
    }

    // A null pointer yields an empty std::string instead of failing.
    void toUtf8OfNoneIsEmpty() { QCOMPARE(host::toUtf8(nullptr), std::string()); }
};

QTEST_GUILESS_MAIN(ConsoleUtilsTest)
#include "tst_console_utils.moc"
