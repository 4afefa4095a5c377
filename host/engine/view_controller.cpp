#include "host/engine/view_controller.h"

#include <QQuickWindow>

namespace host {

ViewController::ViewController(int width, int height, const EngineProject &project, QQuickWindow *window)
    : m_engine(window ? Engine::create(project, window) : nullptr)
{
    if (!m_engine)
        return;
    m_view = window->contentItem();
    if (m_view)
        m_view->setSize(QSizeF(width, height));
}

ViewController::~ViewController() = default;

std::optional<bool> ViewController::handleTopLevelWindowMessage(QWindow *window, QEvent *message)
{
    if (!m_engine)
        return std::nullopt;
    return m_engine->offerTopLevelMessage(window, message);
}

void ViewController::forceRedraw()
{
    if (m_engine)
        m_engine->forceRedraw();
}

}  // namespace host
