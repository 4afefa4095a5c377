#include "host/engine/engine.h"

#include "platform/debug_log.h"
#include "platform/engine/engine_events.h"
#include "platform/frame_report.h"

#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <atomic>
#include <exception>
#include <memory>

namespace host {

std::unique_ptr<Engine> Engine::create(const EngineProject &project, QQuickWindow *window)
{
    const QString path = QFileInfo(project.appLibraryPath).absoluteFilePath();
    // For a missing file QLibrary reports the last of the names it tried ("libapp.so"), not this one.
    if (!QFileInfo::exists(path)) {
        platform::debugLog(QStringLiteral("Engine: cannot load the application library: %1: no such file").arg(path));
        return nullptr;
    }
    auto library = std::make_unique<QLibrary>(path);
    // All symbols at load, so that a broken library fails here and not in the middle of a run. The
    // library stays loaded to the end of the process: its objects outlive the engine.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint | QLibrary::PreventUnloadHint);
    if (!library->load()) {
        platform::debugLog(QStringLiteral("Engine: cannot load the application library: ") + library->errorString());
        return nullptr;
    }
    auto entryPoint = reinterpret_cast<platform::AppEntryPoint>(library->resolve(platform::kAppEntrySymbol));
    if (!entryPoint) {
        platform::debugLog(QStringLiteral("Engine: the application library has no entry point ")
                           + QLatin1String(platform::kAppEntrySymbol));
        return nullptr;
    }
    return std::unique_ptr<Engine>(new Engine(std::move(library), entryPoint, project, window));
}

Engine::Engine(std::unique_ptr<QLibrary> library, platform::AppEntryPoint entryPoint, const EngineProject &project,
               QQuickWindow *window)
    : _library(std::move(library)), _entryPoint(entryPoint), _window(window)
{
    _context.arguments = project.entryArguments;
    _context.window = window;
    _context.plugins = &_plugins;
    connect(window, &QQuickWindow::frameSwapped, this, &Engine::frameDrawn);
    if (platform::isFrameReportWanted()) {
        // On the render thread, right after the swap.
        auto reported = std::make_shared<std::atomic<bool>>(false);
        connect(window, &QQuickWindow::frameSwapped, this, [reported] {
            if (!reported->exchange(true))
                platform::reportFirstFrame(QStringLiteral("Window"), platform::monotonicNanoseconds());
        }, Qt::DirectConnection);
    }
    // The plugins are registered before the loop turns.
    QMetaObject::invokeMethod(this, &Engine::runEntryPoint, Qt::QueuedConnection);
}

Engine::~Engine() = default;

void Engine::runEntryPoint()
{
    try {
        _entryPoint(&_context);
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("Engine: application entry point failed: "), error);
    } catch (...) {
        platform::debugLog(QStringLiteral("Engine: application entry point failed"));
    }
}

void Engine::setNextFrameCallback(std::function<void()> callback) { _nextFrame = std::move(callback); }

void Engine::forceRedraw()
{
    if (!_window)
        return;
    _window->update();
    if (_window->isExposed() || _waitForContent)
        return;
    QQuickItem *content = _window->contentItem();
    if (!content->childItems().isEmpty()) {
        QMetaObject::invokeMethod(this, &Engine::frameDrawn, Qt::QueuedConnection);
        return;
    }
    // Shown before the application's first screen, the window would appear empty, at the host's size.
    _waitForContent = connect(content, &QQuickItem::childrenChanged, this, [this] {
        disconnect(std::exchange(_waitForContent, {}));
        QMetaObject::invokeMethod(this, &Engine::frameDrawn, Qt::QueuedConnection);
    });
}

void Engine::frameDrawn()
{
    if (auto callback = std::exchange(_nextFrame, nullptr))
        callback();
}

void Engine::reloadSystemFonts() { emit platform::EngineEvents::instance().systemFontsChanged(); }

int Engine::addTopLevelMessageDelegate(TopLevelMessageDelegate delegate)
{
    const int id = _nextDelegateId++;
    _delegates.emplace(id, std::move(delegate));
    return id;
}

std::optional<bool> Engine::offerTopLevelMessage(QWindow *window, QEvent *message)
{
    for (const auto &[id, delegate] : _delegates) {
        if (std::optional<bool> result = delegate(window, message))
            return result;
    }
    return std::nullopt;
}

}  // namespace host
