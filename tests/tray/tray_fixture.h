#pragma once

#include "app/core/services/storage_settings_service.h"
#include "app/ui/tray_service.h"
#include "platform/assets.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/settings_preferences.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/window_manager.h"
#include "tests/support/recording_launcher.h"

#include <QAction>
#include <QMenu>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

// A tray service over the real tray icon, a real hidden window, an autostart entry and a storage folder in a
// folder of its own; the file manager is recorded, not started.
struct TrayFixture {
    QTemporaryDir configHome;
    platform::TrayIcon tray;
    platform::AutostartEntry autostart;
    QQuickWindow window;
    platform::WindowManager windowManager{&window};
    platform::SettingsPreferences preferences{configHome.filePath(QStringLiteral("prefs.ini"))};
    testing_support::RecordingLauncher fileManager;
    StorageSettingsService storage{preferences, configHome.filePath(QStringLiteral("Documents")), fileManager};
    QList<int> exitCodes;
    std::unique_ptr<TrayService> service;

    explicit TrayFixture(const QString &iconPath = platform::assetPath(QStringLiteral("images/app_icon.ico")))
    {
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        autostart.setup(QStringLiteral("Morvantis Computer"), QStringLiteral("/opt/morvantis/quellaborne_desktop"));
        service = std::make_unique<TrayService>(TrayService::Parts{
            tray,
            autostart,
            [this] { return &windowManager; },
            [this] { return storage.openDirectoryInExplorer(); },
            [this](int code) { exitCodes.append(code); },
            iconPath,
        });
    }

    QAction *action(const QString &label) const
    {
        if (!tray.menu())
            return nullptr;
        for (QAction *action : tray.menu()->actions()) {
            if (action->text() == label)
                return action;
        }
        return nullptr;
    }

    // Clicks the menu entry as the user would, and lets the handler run.
    bool click(const QString &label)
    {
        QAction *entry = action(label);
        if (!entry)
            return false;
        entry->trigger();
        QCoreApplication::processEvents();
        return true;
    }
};
