#pragma once

#include "app/core/services/transfer_manager.h"

#include <QStringList>
#include <qcoro/qcorotask.h>

class StorageSettingsService;

namespace platform {
class ProcessLauncher;
}

namespace app {

// Where a received file may lie below the media folder, in the order they are tried: the survey folder the
// transfer's vehicle number and survey id name, the folder named by the survey id alone, the media folder
// itself. A candidate that would join a name failing the path-component check is left out.
QStringList transferFileCandidates(const QString &mediaFolder, const TransferItem &transfer);

// Opens a finished transfer's file with its default application: the saved path when the file is still there,
// else the first candidate that exists; when none does, shows the survey's folder (created when missing).
// Never fails: an error ends it with one debug line.
QCoro::Task<void> openTransferFile(StorageSettingsService &storage, platform::ProcessLauncher &launcher,
                                   TransferItem transfer);

}  // namespace app
