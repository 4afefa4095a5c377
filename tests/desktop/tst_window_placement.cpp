/*
 * Checks that platform::centredPosition puts a 420x760 window in the middle of the available area
 * of the display under the cursor, and on the display passed as primary (here the right one) when
 * the cursor is on no display.
 */
#include "platform/ui/screen_retriever.h"

#include <QtTest>

using platform::DisplayInfo;

class WindowPlacementTest : public QObject {
    Q_OBJECT

private slots:
    void centresOnTheDisplayUnderTheCursor_data()
    {
        QTest::addColumn<QPoint>("cursor");
        QTest::addColumn<QPoint>("expected");
        // Left: 1920x1080 with a 40 px panel at the top. Right: 1280x1024, primary, no panel.
        QTest::newRow("cursor on the left display") << QPoint(100, 500) << QPoint(750, 180);
        QTest::newRow("cursor on the right display") << QPoint(2000, 10) << QPoint(1920 + 430, 132);
        // (1919, 1079) is the last pixel inside the left display's geometry.
        QTest::newRow("cursor on a display edge") << QPoint(1919, 1079) << QPoint(750, 180);
        QTest::newRow("cursor on no display: primary") << QPoint(-50, -50) << QPoint(1920 + 430, 132);
    }

    void centresOnTheDisplayUnderTheCursor()
    {
        QFETCH(QPoint, cursor);
        QFETCH(QPoint, expected);
        const DisplayInfo left{QStringLiteral("left"), QRect(0, 0, 1920, 1080), QRect(0, 40, 1920, 1040), 1.0};
        const DisplayInfo right{QStringLiteral("right"), QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 1024), 2.0};
        QCOMPARE(platform::centredPosition({left, right}, right, cursor, QSize(420, 760)), expected);
    }
};

QTEST_GUILESS_MAIN(WindowPlacementTest)
#include "tst_window_placement.moc"
