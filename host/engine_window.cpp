#include "host/engine_window.h"

#include "host/activation.h"
#include "host/host_quick_window.h"
#include "host/plugin_registrant.h"

#include <QEvent>

namespace host {

EngineWindow::EngineWindow(EngineProject project) : m_project(std::move(project)) {}

EngineWindow::~EngineWindow() { m_viewController.reset(); }

bool EngineWindow::HandleWindowMessage(HostQuickWindow *window, QEvent *message)
{
    if (m_viewController) {
        if (std::optional<bool> result = m_viewController->HandleTopLevelWindowMessage(window, message))
            return *result;
    }

    if (message->type() == ActivationMessageId()) {
        ShowNormal();
        BringWindowToFront(window);
        if (m_viewController && m_viewController->engine())
            m_viewController->ForceRedraw();
        return true;
    }

    if (message->type() == QEvent::ApplicationFontChange && m_viewController && m_viewController->engine())
        m_viewController->engine()->ReloadSystemFonts();

    return NativeWindow::HandleWindowMessage(window, message);
}

bool EngineWindow::OnWindowCreated()
{
    if (!NativeWindow::OnWindowCreated())
        return false;

    const QRect frame = ClientArea();
    m_viewController = std::make_unique<ViewController>(frame.width(), frame.height(), m_project, window());
    if (!m_viewController->engine() || !m_viewController->view())
        return false;

    RegisterPlugins(m_viewController->engine()->PluginRegistrar(), window());
    AttachContent(m_viewController->view());
    m_viewController->engine()->SetNextFrameCallback([this] { ShowNormal(); });
    m_viewController->ForceRedraw();
    return true;
}

void EngineWindow::OnWindowDestroyed() { m_viewController.reset(); }

}  // namespace host
