#include "app/core/screens/qr_matrix.h"

#include <QtTest>

namespace {

// The 7x7 finder pattern whose top-left module is at (left, top): a dark ring, a light ring, a dark 3x3 core.
bool hasFinderAt(const app::QrMatrix &matrix, int left, int top)
{
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
            if (matrix.isDark(left + x, top + y) != (ring != 2))
                return false;
        }
    }
    return true;
}

}  // namespace

class QrCodeTest : public QObject {
    Q_OBJECT

private slots:
    // Level L in byte mode holds 17 bytes in version 1 (21 modules), 32 in version 2, 230 in version 9 (53).
    void theSmallestVersionThatHoldsTheText_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("modules");
        QTest::newRow("one byte") << 1 << 21;
        QTest::newRow("version 1 full") << 17 << 21;
        QTest::newRow("one byte more") << 18 << 25;
        QTest::newRow("a pairing payload") << 230 << 53;
        QTest::newRow("past version 9") << 231 << 57;
    }

    void theSmallestVersionThatHoldsTheText()
    {
        QFETCH(int, bytes);
        QFETCH(int, modules);
        // Lower case and punctuation keep the text out of the denser alphanumeric mode.
        const app::QrMatrix matrix = app::encodeQrCode(QString(bytes, u'a').replace(0, 1, u'{'));
        QCOMPARE(matrix.size(), modules);
        QVERIFY(hasFinderAt(matrix, 0, 0));
        QVERIFY(hasFinderAt(matrix, modules - 7, 0));
        QVERIFY(hasFinderAt(matrix, 0, modules - 7));
    }

    void aTextBeyondTheLargestVersionIsRefused()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, app::encodeQrCode(QString(2954, u'a')));
        QCOMPARE(app::encodeQrCode(QString(2953, u'a')).size(), 177);
    }
};

QTEST_GUILESS_MAIN(QrCodeTest)
#include "tst_qr_code.moc"
