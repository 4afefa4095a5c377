#pragma once

#include "app/core/screens/internet_reachability.h"
#include "app/core/screens/screen_timings.h"
#include "app/core/services/desktop_update_service.h"
#include "app/core/services/lan_address.h"
#include "platform/cloud/account_client.h"

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace cloud {
class CloudApp;
}
namespace platform {
class AutostartEntry;
class DnsSdAdvertiser;
class Preferences;
class ProcessLauncher;
}  // namespace platform

class DesktopSyncService;
class HttpServerEvents;
class HttpServerService;
class MdnsService;
class StorageSettingsService;
class TransferManager;

namespace app {

class FilePicker;
class FolderPicker;
class Navigator;
class PairingCompletion;
class SnackBarMessenger;
struct HostInfo;

// The process-wide parts of the application, made once at start-up and handed to every screen state. Tests
// build their own over temporary folders and the local cloud. The services' instance() accessors return the
// parts of the context made last.
class AppContext : public QObject {
    Q_OBJECT
public:
    struct Settings {
        platform::Preferences *preferences = nullptr;
        // Throws when the cloud app was never initialised.
        std::function<cloud::CloudApp &()> cloudApp;
        QString documentsFolder;
        QString tempFolder;
        platform::ProcessLauncher *launcher = nullptr;
        platform::AutostartEntry *autostart = nullptr;
        platform::DnsSdAdvertiser *dnsSd = nullptr;
        QHostAddress serverAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 serverPort = 3511;
        DesktopUpdateService::Settings update;
        DesktopUpdateService::ExitProcess exitProcess;
        ScreenTimings timings;
        // What the pairing screen tells the phone about this computer.
        std::function<HostInfo()> hostInfo;
        // Where the LAN address of the pairing code and the presence fields comes from.
        NetworkInterfaceLister networkInterfaces = systemNetworkInterfaces;
        // Lets the user choose files (the feedback tab's pictures).
        FilePicker *filePicker = nullptr;
        // Where the dashboard's internet badge looks; nowhere unless set.
        ReachabilityTarget reachability;
        // The chooser of the storage folder.
        FolderPicker *folderPicker = nullptr;
    };

    explicit AppContext(Settings settings, QObject *parent = nullptr);
    ~AppContext() override;

    platform::Preferences &preferences() const { return *_settings.preferences; }
    cloud::CloudApp &cloudApp() const { return _settings.cloudApp(); }
    platform::AutostartEntry &autostart() const { return *_settings.autostart; }
    platform::ProcessLauncher &launcher() const { return *_settings.launcher; }
    const ScreenTimings &timings() const { return _settings.timings; }
    HostInfo hostInfo() const;
    // The account signed in to the cloud; none when nobody is, or when the account client cannot be had (the
    // cloud app's start failed).
    std::optional<cloud::Account> signedInAccount() const;
    const NetworkInterfaceLister &networkInterfaces() const { return _settings.networkInterfaces; }
    // Throws when the deployment gave no file picker.
    FilePicker &filePicker() const;
    const ReachabilityTarget &reachability() const { return _settings.reachability; }
    // Throws when none was given.
    FolderPicker &folderPicker() const;

    TransferManager &transfers() const { return *_transfers; }
    StorageSettingsService &storage() const { return *_storage; }
    HttpServerEvents &serverEvents() const { return *_serverEvents; }
    HttpServerService &server() const { return *_server; }
    MdnsService &mdns() const { return *_mdns; }
    DesktopSyncService &sync() const { return *_sync; }
    DesktopUpdateService &updates() const { return *_updates; }
    Navigator &navigator() const { return *_navigator; }
    SnackBarMessenger &snackBars() const { return *_snackBars; }
    PairingCompletion &pairing() const { return *_pairing; }

private:
    Settings _settings;
    std::unique_ptr<TransferManager> _transfers;
    std::unique_ptr<StorageSettingsService> _storage;
    std::unique_ptr<HttpServerEvents> _serverEvents;
    std::unique_ptr<HttpServerService> _server;
    std::unique_ptr<MdnsService> _mdns;
    std::unique_ptr<DesktopSyncService> _sync;
    std::unique_ptr<DesktopUpdateService> _updates;
    std::unique_ptr<SnackBarMessenger> _snackBars;
    std::unique_ptr<Navigator> _navigator;
    std::unique_ptr<PairingCompletion> _pairing;
};

}  // namespace app
