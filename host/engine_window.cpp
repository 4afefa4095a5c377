#include "host/engine_window.h"

#include "host/activation.h"
#include "host/host_quick_window.h"
#include "host/plugin_registrant.h"

#include <QEvent>

namespace host {

EngineWindow::EngineWindow(EngineProject project) : m_project(std::move(project)) {}

EngineWindow::~EngineWindow() { m_viewController.reset(); }

bool EngineWindow::handleWindowMessage(HostQuickWindow *window, QEvent *message)
{
    if (m_viewController) {
        if (std::optional<bool> result = m_viewController->handleTopLevelWindowMessage(window, message))
            return *result;
    }

    if (message->type() == activationMessageId()) {
        showNormal();
        bringWindowToFront(window);
        if (m_viewController && m_viewController->engine())
            m_viewController->forceRedraw();
        return true;
    }

    if (message->type() == QEvent::ApplicationFontChange && m_viewController && m_viewController->engine())
        m_viewController->engine()->reloadSystemFonts();

    return NativeWindow::handleWindowMessage(window, message);
}

bool EngineWindow::onWindowCreated()
{
    if (!NativeWindow::onWindowCreated())
        return false;

    const QRect frame = clientArea();
    m_viewController = std::make_unique<ViewController>(frame.width(), frame.height(), m_project, window());
    if (!m_viewController->engine() || !m_viewController->view())
        return false;

    registerPlugins(m_viewController->engine()->pluginRegistrar(), window());
    attachContent(m_viewController->view());
    m_viewController->engine()->setNextFrameCallback([this] { showNormal(); });
    m_viewController->forceRedraw();
    return true;
}

void EngineWindow::onWindowDestroyed() { m_viewController.reset(); }

}  // namespace host
