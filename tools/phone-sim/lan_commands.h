#pragma once

#include "command_line.h"

#include "platform/local_cloud/local_cloud_admin.h"

#include <qcoro/qcorotask.h>

namespace phone_sim {

// The commands that talk to the companion's LAN API. Each prints what the companion answered (the upload:
// its upload id) and throws when the companion refuses.
QCoro::Task<void> runPairLan(const CommandLine &cli, local_cloud::LocalCloudAdmin &cloud);
QCoro::Task<void> runUpload(const CommandLine &cli);
QCoro::Task<void> runLanDeleteMedia(const CommandLine &cli);
QCoro::Task<void> runLanUnpair(const CommandLine &cli);

}  // namespace phone_sim
