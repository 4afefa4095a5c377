/*
 * Wraps a QQuickWindow held through a QPointer, so every operation goes through checkedWindow()
 * and throws once the window is deleted. State, size and flag calls go straight to Qt, and
 * centring asks a ScreenRetriever that is either passed in or owned. An event filter catches close
 * requests to apply prevent-close. Window signals become WindowEvent values, which deliver() hands
 * to listeners on a later turn of the event loop. destroy() sets _destroying before it closes the
 * window, so that its own close bypasses the filter.
 */
#include "platform/ui/window_manager.h"

#include "platform/ui/screen_retriever.h"

#include <QCloseEvent>
#include <QQuickWindow>
#include <QTimer>

namespace platform {

namespace {
constexpr Qt::WindowFlags kWindowButtonHints =
    Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
}  // namespace

// Without a retriever passed in, the manager makes and owns one. _lastStates starts from the
// window's current states, so the first state signal reports only real changes.
WindowManager::WindowManager(QQuickWindow *window, ScreenRetriever *screens, QObject *parent)
    : QObject(parent), _window(window), _screens(screens)
{
    if (!_screens) {
        _ownScreens = std::make_unique<ScreenRetriever>();
        _screens = _ownScreens.get();
    }
    if (_window) {
        _lastStates = _window->windowStates();
        _window->installEventFilter(this);
        watchWindowSignals();
    }
}

WindowManager::~WindowManager()
{
    if (_window)
        _window->removeEventFilter(this);
}

// _window is a QPointer, so it reads as null as soon as the QQuickWindow is deleted elsewhere.
QQuickWindow &WindowManager::checkedWindow() const
{
    if (!_window)
        throw WindowManagerError("the window no longer exists");
    return *_window;
}

void WindowManager::ensureInitialized() { checkedWindow(); }

void WindowManager::waitUntilReadyToShow(std::function<void()> callback)
{
    checkedWindow();
    // With this as the context object, the call is dropped if the manager is gone first; _window
    // is checked again because the window may be deleted before that turn comes.
    QTimer::singleShot(0, this, [this, callback = std::move(callback)] {
        if (_window && callback)
            callback();
    });
}

void WindowManager::setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible)
{
    QQuickWindow &window = checkedWindow();
    Qt::WindowFlags flags = window.flags();
    if (style == TitleBarStyle::Hidden) {
        flags |= Qt::FramelessWindowHint;
    } else {
        // Normal clears frameless and sets CustomizeWindowHint, so the button hints chosen below
        // are used instead of the defaults.
        flags &= ~Qt::FramelessWindowHint;
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    }
    if (windowButtonsVisible)
        flags |= kWindowButtonHints;
    else
        flags &= ~kWindowButtonHints;
    window.setFlags(flags);
}

TitleBarStyle WindowManager::titleBarStyle() const
{
    return checkedWindow().flags().testFlag(Qt::FramelessWindowHint) ? TitleBarStyle::Hidden : TitleBarStyle::Normal;
}

void WindowManager::setWindowStateFlag(Qt::WindowState state, bool on)
{
    QQuickWindow &window = checkedWindow();
    Qt::WindowStates states = window.windowStates();
    states.setFlag(state, on);
    window.setWindowStates(states);
}

bool WindowManager::isFullScreen() const { return checkedWindow().windowStates().testFlag(Qt::WindowFullScreen); }
void WindowManager::setFullScreen(bool fullScreen) { setWindowStateFlag(Qt::WindowFullScreen, fullScreen); }
bool WindowManager::isMaximized() const { return checkedWindow().windowStates().testFlag(Qt::WindowMaximized); }
void WindowManager::unmaximize() { setWindowStateFlag(Qt::WindowMaximized, false); }
bool WindowManager::isMinimized() const { return checkedWindow().windowStates().testFlag(Qt::WindowMinimized); }
void WindowManager::minimize() { setWindowStateFlag(Qt::WindowMinimized, true); }
// Clears only the minimised bit, so a window minimised while maximised comes back maximised.
void WindowManager::restore() { setWindowStateFlag(Qt::WindowMinimized, false); }

QSize WindowManager::size() const { return checkedWindow().size(); }
void WindowManager::setSize(QSize size) { checkedWindow().resize(size); }
QPoint WindowManager::position() const { return checkedWindow().position(); }

void WindowManager::center()
{
    QQuickWindow &window = checkedWindow();
    window.setPosition(centredPosition(_screens->allDisplays(), _screens->primaryDisplay(),
                                       _screens->cursorScreenPoint(), window.size()));
}

QSize WindowManager::minimumSize() const { return checkedWindow().minimumSize(); }
void WindowManager::setMinimumSize(QSize size) { checkedWindow().setMinimumSize(size); }
QColor WindowManager::backgroundColor() const { return checkedWindow().color(); }
void WindowManager::setBackgroundColor(const QColor &color) { checkedWindow().setColor(color); }

bool WindowManager::isSkipTaskbar() const
{
    // X11 desktops leave tool windows out of their task bars.
    return checkedWindow().flags().testFlag(Qt::Tool);
}

void WindowManager::setSkipTaskbar(bool skip)
{
    QQuickWindow &window = checkedWindow();
    // Keeps the hint bits and swaps only the window-type bits, so skip=false makes the type
    // Qt::Window whatever it was before.
    const Qt::WindowFlags hints = window.flags() & ~Qt::WindowType_Mask;
    window.setFlags(hints | (skip ? Qt::Tool : Qt::Window));
}

QString WindowManager::title() const { return checkedWindow().title(); }
void WindowManager::setTitle(const QString &title) { checkedWindow().setTitle(title); }

bool WindowManager::isVisible() const { return checkedWindow().isVisible(); }

void WindowManager::show()
{
    QQuickWindow &window = checkedWindow();
    // The minimised bit is cleared first, so the window comes up in its normal state before it is
    // raised and activated.
    if (isMinimized())
        restore();
    window.show();
    window.raise();
    window.requestActivate();
}

void WindowManager::focus()
{
    QQuickWindow &window = checkedWindow();
    window.raise();
    window.requestActivate();
}

void WindowManager::hide() { checkedWindow().hide(); }

void WindowManager::destroy()
{
    QQuickWindow &window = checkedWindow();
    // _destroying makes eventFilter pass the close below straight to Qt, so neither prevent-close
    // nor a Close event to listeners gets in its way; nothing here ever clears the flag.
    _destroying = true;
    window.close();
    window.destroy();
    emit windowDestroyed();
}

bool WindowManager::isPreventClose() const
{
    checkedWindow();
    return _preventClose;
}

void WindowManager::setPreventClose(bool preventClose)
{
    checkedWindow();
    _preventClose = preventClose;
}

void WindowManager::addListener(WindowListener *listener)
{
    _listeners.append(listener);
}

void WindowManager::removeListener(WindowListener *listener) { _listeners.removeAll(listener); }

bool WindowManager::eventFilter(QObject *watched, QEvent *event)
{
    // Only close events on the managed window are handled, and none while destroy() runs.
    if (watched != _window || event->type() != QEvent::Close || _destroying)
        return QObject::eventFilter(watched, event);
    // Listeners hear of the close on a later turn whether or not it is refused. Returning false
    // lets Qt close the window, while ignoring and consuming the event keeps it open.
    deliver(WindowEvent::Close);
    if (!_preventClose)
        return false;
    event->ignore();
    return true;
}

void WindowManager::deliver(WindowEvent windowEvent)
{
    // Queued, so a listener can hide or destroy the window without re-entering the code that
    // emitted the signal. The snapshot plus contains() skips listeners removed meanwhile and never
    // calls ones added during the round.
    QTimer::singleShot(0, this, [this, windowEvent] {
        // A listener may remove another one (or itself) while the event goes round.
        const QList<WindowListener *> listeners = _listeners;
        for (WindowListener *listener : listeners) {
            if (_listeners.contains(listener))
                listener->onWindowEvent(windowEvent);
        }
    });
}

void WindowManager::watchWindowSignals()
{
    QQuickWindow *window = _window;
    connect(window, &QWindow::activeChanged, this,
            [this, window] { deliver(window->isActive() ? WindowEvent::Focus : WindowEvent::Blur); });
    connect(window, &QWindow::windowStateChanged, this, [this, window] {
        // Diffs against the last seen states: going from {Maximized} to {Minimized} delivers
        // Minimize and then Unmaximize, and nothing for full screen.
        const Qt::WindowStates before = _lastStates;
        const Qt::WindowStates now = window->windowStates();
        _lastStates = now;
        const auto changed = [&](Qt::WindowState state, WindowEvent gained, WindowEvent lost) {
            if (before.testFlag(state) != now.testFlag(state))
                deliver(now.testFlag(state) ? gained : lost);
        };
        changed(Qt::WindowMinimized, WindowEvent::Minimize, WindowEvent::Restore);
        changed(Qt::WindowMaximized, WindowEvent::Maximize, WindowEvent::Unmaximize);
        changed(Qt::WindowFullScreen, WindowEvent::EnterFullScreen, WindowEvent::LeaveFullScreen);
    });
    // A move that changes both x and y gives two Move events; likewise, one resize can give two
    // Resize events.
    connect(window, &QWindow::xChanged, this, [this] { deliver(WindowEvent::Move); });
    connect(window, &QWindow::yChanged, this, [this] { deliver(WindowEvent::Move); });
    connect(window, &QWindow::widthChanged, this, [this] { deliver(WindowEvent::Resize); });
    connect(window, &QWindow::heightChanged, this, [this] { deliver(WindowEvent::Resize); });
}

}  // namespace platform
