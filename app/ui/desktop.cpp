/*
 * Builds the running application in a fixed order. First the context, from settings that bind the
 * platform's services; then the tray, with callbacks into that context; then the style; then the
 * root of the screens. The tray and the root both hold a reference to the context. Because
 * _context is declared first, it is built first and destroyed after both of them.
 */
#include "app/ui/desktop.h"

#include "app/core/app_context.h"
#include "app/core/screens/host_info.h"
#include "app/core/services/desktop_update_service.h"
#include "app/core/services/storage_settings_service.h"
#include "app/ui/file_dialog_picker.h"
#include "app/ui/platform_plugins.h"
#include "app/ui/qt_folder_picker.h"
#include "app/ui/quellaborne_desktop_app.h"
#include "app/ui/shell.h"
#include "app/ui/tray_service.h"
#include "platform/assets.h"
#include "platform/cloud/cloud_app.h"
#include "platform/folders.h"
#include "platform/process/process_launcher.h"
#include "platform/settings_preferences.h"
#include "platform/ui/window_manager.h"

#include <QCoreApplication>

namespace app {

namespace {
// Fills AppContext::Settings with process-wide objects. The two pickers are function statics, made
// on the first call and kept to the end of the program, so the pointers stored in the settings
// stay valid.
AppContext::Settings contextSettings()
{
    AppContext::Settings settings;
    settings.preferences = &platform::SettingsPreferences::shared();
    settings.cloudApp = &cloud::CloudApp::defaultApp;
    settings.documentsFolder = platform::documentsFolder();
    settings.tempFolder = platform::tempFolder();
    settings.launcher = &platform::SystemProcessLauncher::shared();
    settings.autostart = &plugins::autostart();
    settings.dnsSd = &plugins::dnsSdAdvertiser();
    settings.update = DesktopUpdateService::deploymentSettings();
    settings.exitProcess = &DesktopUpdateService::exitAtOnce;
    settings.hostInfo = &currentHostInfo;
    // The lambda asks for the window manager each time it is called, so a window that appears
    // later is still found; it gives null when there is none.
    static FileDialogPicker filePicker([]() -> QWindow * {
        platform::WindowManager *window = plugins::windowManager();
        return window ? window->window() : nullptr;
    });
    settings.filePicker = &filePicker;
    settings.reachability = ReachabilityTarget::deployment();
    static QtFolderPicker folderPicker([]() -> QWindow * {
        platform::WindowManager *window = plugins::windowManager();
        return window ? window->window() : nullptr;
    });
    settings.folderPicker = &folderPicker;
    return settings;
}
}  // namespace

Desktop::Desktop() : _context(std::make_unique<AppContext>(contextSettings()))
{
    AppContext &context = *_context;
    // The storage callback captures context by reference, which stays valid because _context
    // outlives _tray.
    _tray = std::make_unique<TrayService>(TrayService::Parts{
        plugins::trayIcon(),
        context.autostart(),
        [] { return plugins::windowManager(); },
        [&context] { return context.storage().openDirectoryInExplorer(); },
        [](int code) { QCoreApplication::exit(code); },
        platform::assetPath(QString::fromLatin1(TrayService::kIconAsset)),
    });
    // setInstance gets a raw pointer that is valid only while this Desktop and its _tray live.
    TrayService::setInstance(_tray.get());
    // The style is prepared before the root is made, so the screens are built under it.
    Shell::prepareStyle();
    _root = std::make_unique<QuellaborneDesktopApp>(context, plugins::windowManager());
}

Desktop::~Desktop() = default;

// Asks the plugins on every call instead of keeping a pointer.
platform::WindowManager *Desktop::window() const { return plugins::windowManager(); }

}  // namespace app
