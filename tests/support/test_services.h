#pragma once

#include <QString>
#include <QtTest>

// Tests that need a service of tools/with-test-services.sh (an X server, a tray host, the avahi-daemon) skip
// without it. Under CI (the environment variable CI is set) they fail instead: a skipped test must not count as
// passed there. ctest reports the skip as such (SKIP_REGULAR_EXPRESSION in tests/CMakeLists.txt matches the
// skip text).
#define MORVANTIS_REQUIRE_TEST_SERVICE(available, what)                                                        \
    do {                                                                                                       \
        if (!(available)) {                                                                                    \
            const QString missingService_ = (what);                                                            \
            if (qEnvironmentVariableIsSet("CI"))                                                               \
                QFAIL(qPrintable(QStringLiteral("CI needs %1, which is missing").arg(missingService_)));     \
            QSKIP(qPrintable(QStringLiteral("test service missing: %1; run under tools/with-test-services.sh") \
                                 .arg(missingService_)));                                                      \
        }                                                                                                      \
    } while (false)

namespace testing_support {

// Whether every network interface that is up is a loopback one: inside the network namespace of
// tools/with-test-services.sh, where an announcement cannot reach a real network.
bool onlyLoopbackIsUp();

}  // namespace testing_support
