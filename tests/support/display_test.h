#pragma once

#include "tests/support/test_services.h"

#include <QApplication>
#include <QtTest>

namespace testing_support {

// True when DISPLAY names an X server that accepts a connection.
bool displayReachable();

}  // namespace testing_support

// QTEST_MAIN for tests that need an X server: without one the test runs offscreen, where
// MORVANTIS_SKIP_WITHOUT_DISPLAY() skips it (fails it under CI).
#define MORVANTIS_DISPLAY_TEST_MAIN(TestObject)                                  \
    int main(int argc, char **argv)                                              \
    {                                                                            \
        if (!testing_support::displayReachable())                                \
            qputenv("QT_QPA_PLATFORM", "offscreen");                             \
        QApplication app(argc, argv);                                            \
        TestObject test;                                                         \
        QTEST_SET_MAIN_SOURCE_PATH                                               \
        return QTest::qExec(&test, argc, argv);                                  \
    }

#define MORVANTIS_SKIP_WITHOUT_DISPLAY()                                                          \
    MORVANTIS_REQUIRE_TEST_SERVICE(QGuiApplication::platformName() == QLatin1String("xcb"), \
                                   QStringLiteral("an X server"))
