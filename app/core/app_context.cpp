/*
 * Builds the application's shared services from the given Settings and hands out references to
 * them. The constructor first checks five required pointers. It then makes each service in an
 * order where later ones take the earlier ones: transfers and storage come before the HTTP server
 * and sync. Last, it registers six of the services as their class's instance. The accessors return
 * the caller's settings or throw when an optional picker was not given, and signedInAccount turns
 * a failing cloud app into no account.
 */
#include "app/core/app_context.h"

#include "app/core/screens/host_info.h"
#include "app/core/screens/navigator.h"
#include "app/core/screens/pairing_completion.h"
#include "app/core/screens/snack_bar_messenger.h"
#include "app/core/services/http_server_service.h"
#include "app/core/services/mdns_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/core/services/sync_service.h"
#include "app/core/services/transfer_manager.h"
#include "platform/cloud/cloud_app.h"

#include <QDateTime>
#include <stdexcept>

namespace app {

AppContext::AppContext(Settings settings, QObject *parent) : QObject(parent), _settings(std::move(settings))
{
    // Only these five are checked here. A missing file or folder picker surfaces later, when
    // filePicker() or folderPicker() is called. A missing hostInfo yields an empty HostInfo.
    if (!_settings.preferences || !_settings.cloudApp || !_settings.launcher || !_settings.autostart
        || !_settings.dnsSd)
        throw std::invalid_argument("AppContext needs preferences, a cloud app, a launcher, autostart and DNS-SD");

    _transfers = std::make_unique<TransferManager>();
    _storage = std::make_unique<StorageSettingsService>(*_settings.preferences, _settings.documentsFolder,
                                                        *_settings.launcher);
    _serverEvents = std::make_unique<HttpServerEvents>();
    // onPaired dereferences _pairing, which is only assigned at the end of this constructor, so
    // the server must not invoke it while the context is still being built.
    _server = std::make_unique<HttpServerService>(HttpServerService::Dependencies{
        .preferences = _settings.preferences,
        .cloudApp = _settings.cloudApp,
        .documentsFolder = _settings.documentsFolder,
        .clock = [] { return QDateTime::currentMSecsSinceEpoch(); },
        .idGenerator = {},
        .address = _settings.serverAddress,
        .port = _settings.serverPort,
        .transfers = _transfers.get(),
        .storage = _storage.get(),
        .tempFolder = _settings.tempFolder,
        .events = _serverEvents.get(),
        .onPaired = [this](QString uid) { return _pairing->lanPairing(std::move(uid)); },
    });
    _mdns = std::make_unique<MdnsService>(*_settings.dnsSd);
    _sync = std::make_unique<DesktopSyncService>(_settings.cloudApp, *_settings.preferences, *_storage, *_transfers,
                                                 _settings.networkInterfaces);
    // The update service's lambda captures its own copy of the cloud-app function, so it reads the
    // database through that copy rather than through this context's _settings.
    auto cloudApp = _settings.cloudApp;
    _updates = std::make_unique<DesktopUpdateService>(
        [cloudApp]() -> cloud::CloudDatabase & { return cloudApp().database(); }, _settings.update,
        *_settings.launcher, _settings.exitProcess);
    _snackBars = std::make_unique<SnackBarMessenger>();
    _navigator = std::make_unique<Navigator>();
    // Made last because it is handed the whole context, including every service above.
    _pairing = std::make_unique<PairingCompletion>(*this);

    // Registration happens only after every part exists. A throw in any make_unique above leaves
    // all six accessors as they were.
    TransferManager::setInstance(_transfers.get());
    StorageSettingsService::setInstance(_storage.get());
    HttpServerService::setInstance(_server.get());
    MdnsService::setInstance(_mdns.get());
    DesktopSyncService::setInstance(_sync.get());
    DesktopUpdateService::setInstance(_updates.get());
}

// Each service clears its own registration as it goes.
AppContext::~AppContext() = default;

std::optional<cloud::Account> AppContext::signedInAccount() const
{
    try {
        // cloudApp() throws when the cloud app was never initialised. That, and any std::exception
        // from auth() or currentAccount(), becomes nullopt; other exception types still propagate.
        return _settings.cloudApp().auth().currentAccount();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Without a hostInfo function, the pairing screen gets a default-constructed HostInfo.
HostInfo AppContext::hostInfo() const { return _settings.hostInfo ? _settings.hostInfo() : HostInfo{}; }

FilePicker &AppContext::filePicker() const
{
    // Unlike the required parts, the pickers are optional at construction and only fail when a
    // caller actually needs one.
    if (!_settings.filePicker)
        throw std::logic_error("no file picker was given");
    return *_settings.filePicker;
}

FolderPicker &AppContext::folderPicker() const
{
    if (!_settings.folderPicker)
        throw std::logic_error("no folder picker was given");
    return *_settings.folderPicker;
}

}  // namespace app
