#include "host/native_window.h"

#include "host/host_quick_window.h"
#include "host/system_theme.h"
#include "host/window_class_registry.h"
#include "host/x11_window_properties.h"

#include "platform/app_version.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QScreen>
#include <limits>

namespace host {

namespace {

int g_liveWindowCount = 0;

QScreen *ScreenNearest(const QPoint &point)
{
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    QScreen *nearest = QGuiApplication::primaryScreen();
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const qint64 dx = point.x() < area.left() ? area.left() - point.x()
                          : point.x() > area.right() ? point.x() - area.right() : 0;
        const qint64 dy = point.y() < area.top() ? area.top() - point.y()
                          : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
        if (dx * dx + dy * dy < nearestDistance) {
            nearestDistance = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

bool IsSurfaceAboutToBeDestroyed(const QEvent *message)
{
    return message->type() == QEvent::PlatformSurface
           && static_cast<const QPlatformSurfaceEvent *>(message)->surfaceEventType()
                  == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
}

}  // namespace

NativeWindow::NativeWindow() { ++g_liveWindowCount; }

NativeWindow::~NativeWindow()
{
    --g_liveWindowCount;
    TearDown();
}

int NativeWindow::LiveWindowCount() { return g_liveWindowCount; }

QQuickWindow *NativeWindow::window() const { return m_windowHandle; }

bool NativeWindow::OpenWindow(const QString &title, const QPoint &origin, const QSize &size)
{
    TearDown();

    WindowClassRegistry &windowClass = WindowClassRegistry::instance();
    if (!windowClass.isRegistered())
        windowClass.Register();

    QScreen *screen = ScreenNearest(origin);
    if (!screen)
        return false;

    auto *window = new HostQuickWindow(this, windowClass.className());
    m_windowHandle = window;
    window->setScreen(screen);
    window->setTitle(title);
    window->setIcon(windowClass.icon());
    window->setGeometry(QRect(origin, size));
    window->create();
    if (!window->handle()) {
        m_windowHandle = nullptr;
        window->detachOwner();
        delete window;
        return false;
    }
    SetX11WindowClass(window, platform::AppVersion::internalName().toUtf8(), windowClass.className().toUtf8());

    ApplySystemTheme(window);
    m_themeWatcher = std::make_unique<SystemThemeWatcher>(window);
    return OnWindowCreated();
}

bool NativeWindow::ShowNormal()
{
    if (!m_windowHandle)
        return false;
    m_windowHandle->showNormal();
    return m_windowHandle->isVisible();
}

void NativeWindow::TearDown()
{
    OnWindowDestroyed();
    m_themeWatcher.reset();
    if (HostQuickWindow *window = m_windowHandle) {
        m_windowHandle = nullptr;
        window->detachOwner();
        delete window;
    }
    if (g_liveWindowCount == 0)
        WindowClassRegistry::instance().Unregister();
}

void NativeWindow::AttachContent(QQuickItem *content)
{
    m_childContent = content;
    if (!content || !m_windowHandle)
        return;
    if (content != m_windowHandle->contentItem())
        content->setParentItem(m_windowHandle->contentItem());
    FillClientArea();
    content->forceActiveFocus();
}

QRect NativeWindow::ClientArea() const
{
    if (!m_windowHandle)
        return {};
    return QRect(QPoint(0, 0), m_windowHandle->size());
}

void NativeWindow::FillClientArea()
{
    if (m_childContent && m_windowHandle)
        m_childContent->setSize(ClientArea().size());
}

bool NativeWindow::RouteMessage(HostQuickWindow *window, QEvent *message)
{
    if (NativeWindow *owner = window->owner())
        return owner->HandleWindowMessage(window, message);
    return window->processDefault(message);
}

// Qt keeps its own bookkeeping (scene, geometry, focus) in its processing, so the base handler lets it
// run for every event and adds the window's own reaction.
bool NativeWindow::HandleWindowMessage(HostQuickWindow *window, QEvent *message)
{
    const bool handled = window->processDefault(message);
    switch (message->type()) {
    case QEvent::PlatformSurface:
        if (IsSurfaceAboutToBeDestroyed(message))
            NativeWindowDestroyed(window);
        break;
    case QEvent::Resize:
        FillClientArea();
        break;
    case QEvent::FocusIn:
        if (m_childContent)
            m_childContent->forceActiveFocus();
        break;
    case QEvent::ThemeChange:
        ApplySystemTheme(window);
        break;
    default:
        break;
    }
    return handled;
}

// The native window went away under the object: an accepted close destroyed it (the object is then
// deleted later, outside its own event), or someone deleted the window object. The object lets go of it,
// and the event loop ends when the host asked for that.
void NativeWindow::NativeWindowDestroyed(HostQuickWindow *window) { WindowEnded(window, true); }

void NativeWindow::NativeWindowGone(HostQuickWindow *window) { WindowEnded(window, false); }

void NativeWindow::WindowEnded(HostQuickWindow *window, bool deleteWindowObject)
{
    if (window != m_windowHandle)
        return;
    m_windowHandle = nullptr;
    TearDown();
    window->detachOwner();
    if (deleteWindowObject)
        window->deleteLater();
    if (m_exitOnClose)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                  Qt::QueuedConnection);
}

QWindow *FindTopLevelWindow(const QString &windowClass, const QString &title)
{
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        auto *window = qobject_cast<HostQuickWindow *>(candidate);
        if (window && window->windowClass() == windowClass && window->title() == title)
            return window;
    }
    return nullptr;
}

}  // namespace host
