/*
 * Opens a top-level Qt Quick window of the host's window class on the screen nearest a point, sets
 * its X11 class and theme variant, and keeps an attached content item sized to the window and
 * focused. routeMessage hands each event of an owned window to the owner's virtual
 * handleWindowMessage, which lets Qt process it first and then reacts to surface destruction,
 * resize, focus and theme changes. A file-wide count of live NativeWindow objects decides when
 * tearDown unregisters the window class. The window object is deleted by tearDown, or, when its
 * native surface is being destroyed, detached and deleted later by windowEnded, which can also
 * queue the event loop's exit.
 */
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

// Counts NativeWindow objects constructed and not yet destroyed; the destructor decrements it
// before calling tearDown, so only the last object's tearDown sees zero.
int g_liveWindowCount = 0;

QScreen *screenNearest(const QPoint &point)
{
    if (QScreen *screen = QGuiApplication::screenAt(point))
        return screen;
    // screenAt found no screen containing the point, so the loop picks the screen whose rectangle
    // is closest by squared distance, starting from the primary screen (null when there is none).
    QScreen *nearest = QGuiApplication::primaryScreen();
    qint64 nearestDistance = std::numeric_limits<qint64>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        // dx is zero when x lies within the screen's horizontal span; for point (-50, 100) and a
        // screen at (0,0) of 1920x1080, dx=50 and dy=0, giving 2500. qint64 keeps the squares from
        // overflowing.
        const qint64 dx = point.x() < area.left() ? area.left() - point.x()
                          : point.x() > area.right() ? point.x() - area.right() : 0;
        const qint64 dy = point.y() < area.top() ? area.top() - point.y()
                          : point.y() > area.bottom() ? point.y() - area.bottom() : 0;
        // Strict less-than keeps the earlier screen in the list on a tie.
        if (dx * dx + dy * dy < nearestDistance) {
            nearestDistance = dx * dx + dy * dy;
            nearest = screen;
        }
    }
    return nearest;
}

bool isSurfaceAboutToBeDestroyed(const QEvent *message)
{
    // The cast is reached only after the type check, because && short-circuits.
    return message->type() == QEvent::PlatformSurface
           && static_cast<const QPlatformSurfaceEvent *>(message)->surfaceEventType()
                  == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed;
}

}  // namespace

NativeWindow::NativeWindow() { ++g_liveWindowCount; }

NativeWindow::~NativeWindow()
{
    --g_liveWindowCount;
    // Called from the base destructor, tearDown's virtual onWindowDestroyed runs the base version,
    // not a derived override.
    tearDown();
}

int NativeWindow::liveWindowCount() { return g_liveWindowCount; }

QQuickWindow *NativeWindow::window() const { return _windowHandle; }

bool NativeWindow::openWindow(const QString &title, const QPoint &origin, const QSize &size)
{
    // Keeps at most one window per object; the class is not unregistered here, since this object
    // is still counted.
    tearDown();

    WindowClassRegistry &windowClass = WindowClassRegistry::instance();
    // Registration happens lazily, and again after the last object's destruction unregistered the
    // class.
    if (!windowClass.isRegistered())
        windowClass.registerClass();

    QScreen *screen = screenNearest(origin);
    if (!screen)
        return false;

    auto *window = new HostQuickWindow(this, windowClass.className());
    _windowHandle = window;
    window->setScreen(screen);
    window->setTitle(title);
    window->setIcon(windowClass.icon());
    window->setGeometry(QRect(origin, size));
    window->create();
    // create() produced no platform window; the owner is detached before the delete so the
    // window's own destruction events go to Qt's default processing, not back to this object.
    if (!window->handle()) {
        _windowHandle = nullptr;
        window->detachOwner();
        delete window;
        return false;
    }
    // Needs the native window id, so it comes after create(); the instance name is the program's
    // internal name and the class is the window class name.
    setX11WindowClass(window, platform::AppVersion::internalName().toUtf8(), windowClass.className().toUtf8());

    applySystemTheme(window);
    // The watcher posts ThemeChange events that handleWindowMessage answers with applySystemTheme;
    // a false result from onWindowCreated leaves the window open.
    _themeWatcher = std::make_unique<SystemThemeWatcher>(window);
    return onWindowCreated();
}

bool NativeWindow::showNormal()
{
    if (!_windowHandle)
        return false;
    _windowHandle->showNormal();
    return _windowHandle->isVisible();
}

void NativeWindow::tearDown()
{
    // Runs even when no window exists, as on a fresh object's first openWindow.
    onWindowDestroyed();
    _themeWatcher.reset();
    if (HostQuickWindow *window = _windowHandle) {
        // The handle is cleared and the owner detached before the delete, so events raised while
        // deleting reach neither this object's handler nor a dangling handle.
        _windowHandle = nullptr;
        window->detachOwner();
        delete window;
    }
    // True only when the last NativeWindow object is being destroyed.
    if (g_liveWindowCount == 0)
        WindowClassRegistry::instance().unregisterClass();
}

void NativeWindow::attachContent(QQuickItem *content)
{
    // Stored first, so a null item clears it and later Resize and FocusIn handling use the latest
    // item; without a window the item is neither reparented nor sized here.
    _childContent = content;
    if (!content || !_windowHandle)
        return;
    // The window's own content item cannot become its own child.
    if (content != _windowHandle->contentItem())
        content->setParentItem(_windowHandle->contentItem());
    fillClientArea();
    content->forceActiveFocus();
}

QRect NativeWindow::clientArea() const
{
    if (!_windowHandle)
        return {};
    return QRect(QPoint(0, 0), _windowHandle->size());
}

void NativeWindow::fillClientArea()
{
    if (_childContent && _windowHandle)
        _childContent->setSize(clientArea().size());
}

bool NativeWindow::routeMessage(HostQuickWindow *window, QEvent *message)
{
    // A detached window has no owner, so its events get only Qt's processing.
    if (NativeWindow *owner = window->owner())
        return owner->handleWindowMessage(window, message);
    return window->processDefault(message);
}

// Qt keeps its own bookkeeping (scene, geometry, focus) in its processing, so the base handler lets it
// run for every event and adds the window's own reaction.
bool NativeWindow::handleWindowMessage(HostQuickWindow *window, QEvent *message)
{
    // Qt's result is what the caller receives; the reactions below never mark an event as handled.
    const bool handled = window->processDefault(message);
    switch (message->type()) {
    case QEvent::PlatformSurface:
        if (isSurfaceAboutToBeDestroyed(message))
            nativeWindowDestroyed(window);
        break;
    case QEvent::Resize:
        fillClientArea();
        break;
    case QEvent::FocusIn:
        // Focus entering the window passes straight to the content item.
        if (_childContent)
            _childContent->forceActiveFocus();
        break;
    case QEvent::ThemeChange:
        applySystemTheme(window);
        break;
    default:
        break;
    }
    return handled;
}

// The native window went away under the object: an accepted close destroyed it (the object is then
// deleted later, outside its own event), or someone deleted the window object. The object lets go of it,
// and the event loop ends when the host asked for that.
void NativeWindow::nativeWindowDestroyed(HostQuickWindow *window) { windowEnded(window, true); }

// The window object is already being deleted by someone else, so no deleteLater follows.
void NativeWindow::nativeWindowGone(HostQuickWindow *window) { windowEnded(window, false); }

void NativeWindow::windowEnded(HostQuickWindow *window, bool deleteWindowObject)
{
    // Ignores a window that is no longer this object's current one, such as one already torn down.
    if (window != _windowHandle)
        return;
    // Cleared before tearDown, so tearDown does not delete the window object inside its own event.
    _windowHandle = nullptr;
    tearDown();
    window->detachOwner();
    if (deleteWindowObject)
        window->deleteLater();
    // Queued, so the event loop ends only after the current event has finished.
    if (_exitOnClose)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); },
                                  Qt::QueuedConnection);
}

// Only HostQuickWindow windows are compared, by class and title; the first match in Qt's top-level
// list wins.
QWindow *findTopLevelWindow(const QString &windowClass, const QString &title)
{
    for (QWindow *candidate : QGuiApplication::topLevelWindows()) {
        auto *window = qobject_cast<HostQuickWindow *>(candidate);
        if (window && window->windowClass() == windowClass && window->title() == title)
            return window;
    }
    return nullptr;
}

}  // namespace host
