#include "tests/support/test_support.h"

#include <stdexcept>

namespace testing_support {

// Turns a QTemporaryDir that could not be created into an exception; otherwise gives its path.
QString makeTempFolder(QTemporaryDir &dir)
{
    if (!dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    return dir.path();
}

}  // namespace testing_support
