#pragma once

#include "command_line.h"

#include "platform/local_cloud/local_cloud_admin.h"

#include <qcoro/qcorotask.h>

namespace phone_sim {

// scan IMAGE --uid U [--email E]: reads the companion's pairing QR code from a screenshot, checks it as the
// phone app does and authorises its session for U; prints the session id.
QCoro::Task<void> runScan(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);

}  // namespace phone_sim
