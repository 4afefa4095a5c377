#pragma once

class QQuickWindow;

namespace platform {
class PluginRegistry;
}

namespace host {

// Registers every platform plugin with the engine, in the one fixed order the application expects.
void registerPlugins(platform::PluginRegistry &registry, QQuickWindow *window);

}  // namespace host
