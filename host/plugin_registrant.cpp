#include "host/plugin_registrant.h"

#include "host/placeholder_plugin.h"

#include "platform/engine/plugin_names.h"
#include "platform/engine/plugin_registry.h"

#include <QQuickWindow>

namespace host {

namespace {
void AddPlaceholder(platform::PluginRegistry &registry, const char *name)
{
    registry.add(QString::fromLatin1(name), std::make_unique<PlaceholderPlugin>(QString::fromLatin1(name)));
}
}  // namespace

void RegisterPlugins(platform::PluginRegistry &registry, QQuickWindow *window)
{
    namespace names = platform::plugin_names;
    Q_UNUSED(window);
    AddPlaceholder(registry, names::kDnsSd);
    AddPlaceholder(registry, names::kCloudDatabase);
    AddPlaceholder(registry, names::kConnectivity);
    AddPlaceholder(registry, names::kFileSelector);
    AddPlaceholder(registry, names::kAccount);
    AddPlaceholder(registry, names::kCloudCore);
    AddPlaceholder(registry, names::kScreenRetriever);
    AddPlaceholder(registry, names::kTray);
    AddPlaceholder(registry, names::kWindowManager);
}

}  // namespace host
