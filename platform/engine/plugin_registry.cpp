/*
 * Owns named plugins in the order they were added. find scans them in turn and returns the first
 * match, so a later entry under a duplicate name is never found.
 */
#include "platform/engine/plugin_registry.h"

namespace platform {

void PluginRegistry::add(const QString &name, std::unique_ptr<QObject> plugin)
{
    _plugins.emplace_back(name, std::move(plugin));
}

QObject *PluginRegistry::find(const QString &name) const
{
    for (const auto &[pluginName, plugin] : _plugins) {
        if (pluginName == name)
            return plugin.get();
    }
    return nullptr;
}

QStringList PluginRegistry::names() const
{
    QStringList result;
    for (const auto &entry : _plugins)
        result.append(entry.first);
    return result;
}

}  // namespace platform
