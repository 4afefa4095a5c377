#pragma once

#include "app/core/preference_keys.h"

#include <QString>
#include <QtGlobal>
#include <functional>

#include <qcoro/qcorotask.h>

namespace platform {
class AutostartEntry;
class Preferences;
class WindowManager;
}  // namespace platform

namespace app {

// What the start-up drives, one entry per step, so that a test can stand in for any of them.
struct StartupParts {
    platform::WindowManager *windowManager = nullptr;  // none: the window step fails
    platform::AutostartEntry *autostart = nullptr;
    platform::Preferences *preferences = nullptr;
    QString executablePath;
    std::function<QCoro::Task<void>()> initializeTray;
    // Shows the start-with-session registration in the tray's menu as it now stands.
    std::function<QCoro::Task<void>()> refreshTrayAutoStart;
    std::function<QCoro::Task<void>()> initializeCloud;
    std::function<QCoro::Task<void>()> enableOfflinePersistence;
    std::function<QCoro::Task<void>()> startUploadServer;
    std::function<void(const QString &uid)> setServerPairedUid;
    std::function<QCoro::Task<void>(QString token)> startDnsSd;
    std::function<qint64()> nowMicroseconds;
    std::function<QCoro::Task<void>()> runRootScreen;
};

class Desktop;

// The parts of the running application: the process-wide services and the host's plugins.
StartupParts applicationStartupParts(Desktop &desktop);

// The application's start-up. Every step from the window to the DNS-SD announcement is guarded: its failure
// is logged and the next step runs. The DNS-SD step hands the announcement over and the root screen runs
// while it is being established; its failure is logged with the step's label all the same.
QCoro::Task<void> main(StartupParts parts);

// "mv-", the time in base 36 and a base-36 hash of the paired uid.
QString makePairingToken(qint64 nowMicroseconds, const QString &pairedUid);
QString toBase36(quint64 value);

}  // namespace app
