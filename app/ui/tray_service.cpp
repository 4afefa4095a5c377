#include "app/ui/tray_service.h"

#include "platform/autostart/autostart_entry.h"
#include "platform/debug_log.h"
#include "platform/ui/window_manager.h"

#include <stdexcept>

namespace {
const QString kToolTip = QStringLiteral("Morvantis Computer - Active");

const QString kStatusKey = QStringLiteral("status");
const QString kOpenKey = QStringLiteral("open");
const QString kFolderKey = QStringLiteral("folder");
const QString kAutostartKey = QStringLiteral("autostart");
const QString kExitKey = QStringLiteral("exit");

platform::TrayMenuItem item(const QString &key, const QString &label, bool enabled = true)
{
    return {platform::TrayMenuItem::Kind::Normal, key, label, enabled, false};
}
}  // namespace

TrayService::TrayService(Parts parts) : _parts(std::move(parts)) {}

TrayService::~TrayService()
{
    // initialize made this object a listener of the tray.
    if (_initialized)
        _parts.tray.removeListener(this);
}

QList<platform::TrayMenuItem> TrayService::menuItems(bool autoStart)
{
    using platform::TrayMenuItem;
    return {
        item(kStatusKey, QStringLiteral("Morvantis Computer: Active \U0001F7E2"), false),
        TrayMenuItem::separator(),
        item(kOpenKey, QStringLiteral("Open Morvantis")),
        item(kFolderKey, QStringLiteral("Open Storage Folder")),
        TrayMenuItem::separator(),
        TrayMenuItem{TrayMenuItem::Kind::Checkbox, kAutostartKey, QStringLiteral("Start with Windows"), true, autoStart},
        TrayMenuItem::separator(),
        item(kExitKey, QStringLiteral("Exit Morvantis")),
    };
}

QCoro::Task<void> TrayService::initialize()
{
    if (_initialized)
        co_return;
    _initialized = true;

    _parts.tray.addListener(this);

    try {
        _parts.tray.setIcon(_parts.iconPath);
        _parts.tray.setToolTip(kToolTip);
        if (!_parts.tray.isTrayAvailable())
            platform::debugLog(QStringLiteral("TrayService: no system tray yet; the icon appears once one starts"));
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("TrayService set tray icon error: "), error);
    }

    _readAutoStart();
    co_await _updateContextMenu();
}

QCoro::Task<void> TrayService::refreshAutoStart()
{
    if (!_initialized)
        co_return;
    _readAutoStart();
    co_await _updateContextMenu();
}

void TrayService::_readAutoStart()
{
    try {
        _autoStart = _parts.autostart.isEnabled();
    } catch (const std::exception &) {
        // The checkbox then shows the last known state.
    }
}

QCoro::Task<void> TrayService::_updateContextMenu()
{
    try {
        _parts.tray.setContextMenu(menuItems(_autoStart));
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("TrayService set context menu error: "), error);
    }
    co_return;
}

void TrayService::onTrayIconMouseDown() { _showWindow(); }

void TrayService::onTrayIconRightMouseDown() { _parts.tray.popUpContextMenu(); }

void TrayService::onTrayMenuItemClick(const platform::TrayMenuItem &item)
{
    if (item.key == kOpenKey)
        _showWindow();
    else if (item.key == kFolderKey)
        _openStorageFolder();
    else if (item.key == kAutostartKey)
        _toggleAutoStart();
    else if (item.key == kExitKey)
        _exit();
}

QCoro::Task<void> TrayService::_showWindow()
{
    try {
        platform::WindowManager *window = _parts.windowManager();
        if (!window)
            throw platform::WindowManagerError("there is no window");
        window->show();
        window->focus();
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("TrayService show window error: "), error);
    }
    co_return;
}

QCoro::Task<void> TrayService::_openStorageFolder()
{
    try {
        co_await _parts.openStorageFolder();
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("TrayService open storage folder error: "), error);
    }
}

QCoro::Task<void> TrayService::_toggleAutoStart()
{
    try {
        if (_autoStart) {
            _parts.autostart.disable();
            _autoStart = false;
        } else {
            _parts.autostart.enable();
            _autoStart = true;
        }
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Failed to toggle auto start: "), error);
        co_return;
    }
    co_await _updateContextMenu();
}

QCoro::Task<void> TrayService::_exit()
{
    _parts.tray.destroy();
    _parts.exitProcess(0);
    co_return;
}
