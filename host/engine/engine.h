#pragma once

#include "host/engine/engine_project.h"

#include "platform/engine/app_entry.h"
#include "platform/engine/plugin_registry.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QEvent;
class QQuickWindow;
class QWindow;

namespace host {

// Runs the application library in the host's window: loads it, hands its entry point the arguments, the
// window and the registered plugins on the first turn of the event loop, and reports the frames it draws.
class Engine : public QObject {
    Q_OBJECT
public:
    // Sees a top-level window event before the window does: a value means handled, with the result for Qt.
    using TopLevelMessageDelegate = std::function<std::optional<bool>(QWindow *window, QEvent *message)>;

    // nullptr when the application library cannot be loaded or lacks its entry point.
    static std::unique_ptr<Engine> create(const EngineProject &project, QQuickWindow *window);
    ~Engine() override;

    platform::PluginRegistry &pluginRegistrar() { return _plugins; }

    // Called once, after the engine has drawn its next frame.
    void setNextFrameCallback(std::function<void()> callback);
    // Asks for a new frame. A window that is not exposed gets no frames from Qt Quick; for it the engine's
    // next turn of the event loop counts as its frame once the application has put content into the window,
    // as an engine draws nothing before the application gives it something to draw.
    void forceRedraw();

    // Tells the application that the system's fonts changed.
    void reloadSystemFonts();

    int addTopLevelMessageDelegate(TopLevelMessageDelegate delegate);
    std::optional<bool> offerTopLevelMessage(QWindow *window, QEvent *message);

private:
    Engine(std::unique_ptr<QLibrary> library, platform::AppEntryPoint entryPoint, const EngineProject &project,
           QQuickWindow *window);
    void runEntryPoint();
    void frameDrawn();

    std::unique_ptr<QLibrary> _library;
    platform::AppEntryPoint _entryPoint;
    QPointer<QQuickWindow> _window;
    platform::PluginRegistry _plugins;
    platform::AppEntryContext _context;
    std::function<void()> _nextFrame;
    QMetaObject::Connection _waitForContent;
    std::map<int, TopLevelMessageDelegate> _delegates;
    int _nextDelegateId = 1;
};

}  // namespace host
