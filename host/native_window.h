#pragma once

#include <QPoint>
#include <QPointer>
#include <QQuickItem>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

class QEvent;
class QQuickWindow;
class QWindow;

namespace host {

class HostQuickWindow;
class SystemThemeWatcher;

// The base of the host's top-level window: opens a window of the host's window class, scaled to its
// screen, gives its title bar the desktop's light or dark variant, routes its events to a virtual
// handler and tears it down.
class NativeWindow {
public:
    NativeWindow();
    virtual ~NativeWindow();
    NativeWindow(const NativeWindow &) = delete;
    NativeWindow &operator=(const NativeWindow &) = delete;

    // Opens the window hidden at origin with size, both in device-independent units that Qt scales by
    // the device pixel ratio of the screen nearest to origin. False when the native window cannot be
    // created or onWindowCreated fails.
    bool openWindow(const QString &title, const QPoint &origin, const QSize &size);

    // Shows the window in its normal state; true when it is visible afterwards.
    bool showNormal();

    // Destroys the native window; the window class goes when no window object is left.
    void tearDown();

    // Makes content the window's content: it fills the client area and takes the focus.
    void attachContent(QQuickItem *content);

    // The client rectangle, in device-independent units.
    QRect clientArea() const;

    // When true, the destruction of the native window ends the event loop.
    void setExitOnClose(bool exitOnClose) { _exitOnClose = exitOnClose; }

    QQuickWindow *window() const;

    // How many NativeWindow objects exist.
    static int liveWindowCount();

    // The window class's event router: an event of an owned window goes to its owner's handler, any
    // other to Qt's own processing.
    static bool routeMessage(HostQuickWindow *window, QEvent *message);

protected:
    // Returns true when the event was handled and Qt's own processing must not see it.
    virtual bool handleWindowMessage(HostQuickWindow *window, QEvent *message);
    virtual bool onWindowCreated() { return true; }
    virtual void onWindowDestroyed() {}

private:
    friend class HostQuickWindow;
    void nativeWindowDestroyed(HostQuickWindow *window);
    void nativeWindowGone(HostQuickWindow *window);
    void windowEnded(HostQuickWindow *window, bool deleteWindowObject);
    void fillClientArea();

    bool _exitOnClose = false;
    QPointer<HostQuickWindow> _windowHandle;
    QPointer<QQuickItem> _childContent;
    std::unique_ptr<SystemThemeWatcher> _themeWatcher;
};

// The top-level window of the given class and title, hidden or not; nullptr when there is none.
QWindow *findTopLevelWindow(const QString &windowClass, const QString &title);

}  // namespace host
