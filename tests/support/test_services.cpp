/*
 * Decides whether the test runs in an isolated network by scanning all interfaces for one that is
 * up and not loopback.
 */
#include "tests/support/test_services.h"

#include <QNetworkInterface>

namespace testing_support {

bool onlyLoopbackIsUp()
{
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && !flags.testFlag(QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

}  // namespace testing_support
