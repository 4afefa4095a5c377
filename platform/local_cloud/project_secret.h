#pragma once

#include "platform/local_cloud/cloud_folder.h"

#include <QByteArray>

namespace local_cloud {

inline constexpr int kProjectSecretBytes = 32;

// The project's signing secret: read from the cloud folder, or made from secure random bytes on first use
// and stored with mode 0600. Two processes that start at once end up with the same secret. Throws CloudError
// ("internal-error", plugin firebase_auth) when it cannot be read or made. The secret never appears in an
// error text.
QByteArray loadOrCreateProjectSecret(const CloudFolder &folder);

}  // namespace local_cloud
