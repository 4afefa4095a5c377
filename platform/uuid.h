#pragma once

#include <QString>

namespace platform {

// A random (version 4) UUID in its usual lower-case text form, from the system's secure random source.
QString uuidV4();

}  // namespace platform
