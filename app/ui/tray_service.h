#pragma once

#include "app/core/services/registered_instance.h"
#include "platform/ui/tray_icon.h"

#include <QList>
#include <QString>
#include <functional>

#include <qcoro/qcorotask.h>

namespace platform {
class AutostartEntry;
class WindowManager;
}  // namespace platform

// Keeps the application in the notification area: the icon, its tooltip and the menu that shows the window,
// opens the storage folder, turns start with the desktop session on or off and ends the application.
class TrayService : public platform::TrayListener, public RegisteredInstance<TrayService> {
public:
    struct Parts {
        platform::TrayIcon &tray;
        platform::AutostartEntry &autostart;
        // The window to show; null when there is none.
        std::function<platform::WindowManager *()> windowManager;
        std::function<QCoro::Task<void>()> openStorageFolder;
        // Ends the process with the code.
        std::function<void(int)> exitProcess;
        QString iconPath;
    };

    // The tray icon's picture, below the assets folder.
    static constexpr auto kIconAsset = "images/app_icon.ico";

    // The tray of the running application (app::Desktop); throws before it is made.
    using RegisteredInstance::instance;
    explicit TrayService(Parts parts);
    ~TrayService() override;

    // Runs once; later calls return at once.
    QCoro::Task<void> initialize();

    // Reads the registration again and shows it in the menu's check box; a failed read changes nothing.
    QCoro::Task<void> refreshAutoStart();

    bool autoStart() const { return _autoStart; }

    static QList<platform::TrayMenuItem> menuItems(bool autoStart);

    void onTrayIconMouseDown() override;
    void onTrayIconRightMouseDown() override;
    void onTrayMenuItemClick(const platform::TrayMenuItem &item) override;

private:
    void _readAutoStart();
    QCoro::Task<void> _updateContextMenu();
    QCoro::Task<void> _showWindow();
    QCoro::Task<void> _openStorageFolder();
    QCoro::Task<void> _toggleAutoStart();
    QCoro::Task<void> _exit();

    Parts _parts;
    bool _initialized = false;
    bool _autoStart = false;
};
