#pragma once

#include "app/services/tray_service.h"
#include "platform/assets.h"
#include "platform/autostart/autostart_entry.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/window_manager.h"

#include <QAction>
#include <QMenu>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <memory>

// A tray service over the real tray icon, a real hidden window and an autostart entry in a folder of its own.
struct TrayFixture {
    QTemporaryDir configHome;
    platform::TrayIcon tray;
    platform::AutostartEntry autostart;
    QQuickWindow window;
    platform::WindowManager windowManager{&window};
    QList<int> exitCodes;
    int storageFolderOpenings = 0;
    std::unique_ptr<TrayService> service;

    TrayFixture()
    {
        qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
        autostart.setup(QStringLiteral("Morvantis Computer"), QStringLiteral("/opt/morvantis/quellaborne_desktop"));
        service = std::make_unique<TrayService>(TrayService::Parts{
            tray,
            autostart,
            [this] { return &windowManager; },
            [this]() -> QCoro::Task<void> {
                ++storageFolderOpenings;
                co_return;
            },
            [this](int code) { exitCodes.append(code); },
            platform::assetPath(QStringLiteral("images/app_icon.ico")),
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
