/*
 * Fills the plugin registry in a fixed order: a DNS-SD advertiser, five placeholder entries, a
 * screen retriever, a tray icon and a window manager bound to the given window. The registry takes
 * each plugin through a unique_ptr.
 */
#include "host/plugin_registrant.h"

#include "host/placeholder_plugin.h"

#include "platform/dnssd/dnssd_advertiser.h"
#include "platform/engine/plugin_names.h"
#include "platform/engine/plugin_registry.h"
#include "platform/ui/screen_retriever.h"
#include "platform/ui/tray_icon.h"
#include "platform/ui/window_manager.h"

#include <QQuickWindow>

namespace host {

namespace {
void addPlaceholder(platform::PluginRegistry &registry, const char *name)
{
    // The placeholder's object name repeats the name it is registered under, prefixed with
    // "placeholder:".
    registry.add(QString::fromLatin1(name), std::make_unique<PlaceholderPlugin>(QString::fromLatin1(name)));
}
}  // namespace

void registerPlugins(platform::PluginRegistry &registry, QQuickWindow *window)
{
    namespace names = platform::plugin_names;
    registry.add(QString::fromLatin1(names::kDnsSd), std::make_unique<platform::DnsSdAdvertiser>());
    // Placeholders: the application makes its cloud clients itself, on the local cloud; it calls nothing
    // of connectivity, nor of the file selector at start-up.
    addPlaceholder(registry, names::kCloudDatabase);
    addPlaceholder(registry, names::kConnectivity);
    addPlaceholder(registry, names::kFileSelector);
    addPlaceholder(registry, names::kAccount);
    addPlaceholder(registry, names::kCloudCore);
    auto screens = std::make_unique<platform::ScreenRetriever>();
    // The raw pointer is taken before the move so the window manager can use the screen retriever
    // that the registry then owns; registering the retriever first keeps that order in the
    // registry too.
    platform::ScreenRetriever *screenRetriever = screens.get();
    registry.add(QString::fromLatin1(names::kScreenRetriever), std::move(screens));
    registry.add(QString::fromLatin1(names::kTray), std::make_unique<platform::TrayIcon>());
    registry.add(QString::fromLatin1(names::kWindowManager),
                 std::make_unique<platform::WindowManager>(window, screenRetriever));
}

}  // namespace host
