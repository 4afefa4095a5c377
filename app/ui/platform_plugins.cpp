/*
 * Resolves each platform service the application uses: the one the host registered in its plugin
 * registry, found by type, or else one made here on first use and kept for the rest of the process
 * in a single function-local state. install must run first, because until it does the registry is
 * null and the lookups fall back to owned instances. The window manager differs from the others:
 * it is made only when the host gave a window, and otherwise it is null.
 */
#include "app/ui/platform_plugins.h"

#include "platform/autostart/autostart_entry.h"
#include "platform/dnssd/dnssd_advertiser.h"
#include "platform/engine/app_entry.h"
#include "platform/engine/plugin_registry.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/window_manager.h"

#include <memory>

namespace app::plugins {

namespace {
struct Installed {
    const platform::PluginRegistry *registry = nullptr;
    QQuickWindow *window = nullptr;
    std::unique_ptr<platform::WindowManager> ownWindowManager;
    std::unique_ptr<platform::TrayIcon> ownTrayIcon;
    std::unique_ptr<platform::AutostartEntry> ownAutostart;
    std::unique_ptr<platform::DnsSdAdvertiser> ownDnsSdAdvertiser;
};

Installed &installed()
{
    static Installed state;
    return state;
}

// The host names its plugins as it likes; the application looks them up by kind.
template <class T>
T *registered()
{
    const platform::PluginRegistry *registry = installed().registry;
    if (!registry)
        return nullptr;
    // Names are tried in the order the registry gives them, and the first plugin of type T wins.
    for (const QString &name : registry->names()) {
        if (T *plugin = registry->find<T>(name))
            return plugin;
    }
    return nullptr;
}

template <class T, class Make>
T &registeredOrOwn(std::unique_ptr<T> &own, Make make)
{
    if (T *plugin = registered<T>())
        return *plugin;
    // The instance is made once and then reused, so repeated calls return the same object.
    if (!own)
        own = make();
    return *own;
}
}  // namespace

void install(const platform::AppEntryContext &context)
{
    // Only the pointers are kept, and the later lookups dereference them.
    installed().registry = context.plugins;
    installed().window = context.window;
}

platform::WindowManager *windowManager()
{
    if (auto *plugin = registered<platform::WindowManager>())
        return plugin;
    Installed &state = installed();
    // Without a window nothing is made, and each call returns null until install supplies one.
    if (!state.ownWindowManager && state.window)
        state.ownWindowManager = std::make_unique<platform::WindowManager>(state.window);
    return state.ownWindowManager.get();
}

platform::TrayIcon &trayIcon()
{
    return registeredOrOwn(installed().ownTrayIcon, [] { return std::make_unique<platform::TrayIcon>(); });
}

platform::AutostartEntry &autostart()
{
    return registeredOrOwn(installed().ownAutostart, [] { return std::make_unique<platform::AutostartEntry>(); });
}

platform::DnsSdAdvertiser &dnsSdAdvertiser()
{
    return registeredOrOwn(installed().ownDnsSdAdvertiser,
                           [] { return std::make_unique<platform::DnsSdAdvertiser>(); });
}

}  // namespace app::plugins
