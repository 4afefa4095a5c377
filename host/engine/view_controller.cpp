/*
 * Creates the engine for a window and sizes its root item as the view; the other calls forward to
 * the engine, doing nothing without one.
 */
#include "host/engine/view_controller.h"

#include <QQuickWindow>

namespace host {

ViewController::ViewController(int width, int height, const EngineProject &project, QQuickWindow *window)
    : _engine(window ? Engine::create(project, window) : nullptr)
{
    // Without an engine the view stays unset.
    if (!_engine)
        return;
    _view = window->contentItem();
    if (_view)
        _view->setSize(QSizeF(width, height));
}

ViewController::~ViewController() = default;

std::optional<bool> ViewController::handleTopLevelWindowMessage(QWindow *window, QEvent *message)
{
    if (!_engine)
        return std::nullopt;
    return _engine->offerTopLevelMessage(window, message);
}

void ViewController::forceRedraw()
{
    if (_engine)
        _engine->forceRedraw();
}

}  // namespace host
