#pragma once

#include <QStringList>

class QQuickWindow;

namespace platform {

class PluginRegistry;

// What the host hands to the application library's entry point.
struct AppEntryContext {
    QStringList arguments;           // all command-line arguments but the program path
    QQuickWindow *window = nullptr;  // the host's top-level window, created hidden
    PluginRegistry *plugins = nullptr;
};

// The application library exports this C symbol. It starts the application on the running Qt event loop
// and returns at once; the host then runs the loop.
using AppEntryPoint = void (*)(const AppEntryContext *context);
inline constexpr char kAppEntrySymbol[] = "morvantis_app_main";

}  // namespace platform
