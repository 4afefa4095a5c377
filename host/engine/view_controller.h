#pragma once

#include "host/engine/engine.h"

#include <QPointer>
#include <QQuickItem>
#include <memory>
#include <optional>

class QQuickWindow;

namespace host {

// Owns an engine made from the project and the view it draws: the root item of the window's scene.
// Destroying the controller shuts the engine down.
class ViewController {
public:
    ViewController(int width, int height, const EngineProject &project, QQuickWindow *window);
    ~ViewController();

    // Either can be missing when the engine could not be made.
    Engine *engine() const { return _engine.get(); }
    QQuickItem *view() const { return _view; }

    // Offers a top-level window event to the engine first.
    std::optional<bool> handleTopLevelWindowMessage(QWindow *window, QEvent *message);

    void forceRedraw();

private:
    std::unique_ptr<Engine> _engine;
    QPointer<QQuickItem> _view;
};

}  // namespace host
