#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

#include <QQuickWindow>

namespace platform {

class ScreenRetriever;

// A window operation that cannot be carried out (the window is gone).
class WindowManagerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TitleBarStyle { Normal, Hidden };

enum class WindowEvent { Close, Focus, Blur, Minimize, Maximize, Unmaximize, Restore, EnterFullScreen,
                         LeaveFullScreen, Move, Resize };

// Told about the window's events on a later turn of the event loop, so that a listener may hide or destroy the
// window from its handler.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void onWindowEvent(WindowEvent event) = 0;
};

// The operations the application performs on the host's top-level window. Sizes and positions are logical
// pixels; Qt converts them with the display's pixel ratio. Every operation throws WindowManagerError once the
// window is gone.
class WindowManager : public QObject {
    Q_OBJECT
public:
    // screens may be null: the manager then asks the real displays.
    explicit WindowManager(QQuickWindow *window, ScreenRetriever *screens = nullptr, QObject *parent = nullptr);
    ~WindowManager() override;

    QQuickWindow *window() const { return _window; }

    void ensureInitialized();
    // Runs callback on a later turn of the event loop, once the window can be shown.
    void waitUntilReadyToShow(std::function<void()> callback);

    void setTitleBarStyle(TitleBarStyle style, bool windowButtonsVisible = true);
    TitleBarStyle titleBarStyle() const;

    bool isFullScreen() const;
    void setFullScreen(bool fullScreen);
    bool isMaximized() const;
    void unmaximize();
    bool isMinimized() const;
    void minimize();
    void restore();

    QSize size() const;
    void setSize(QSize size);
    QPoint position() const;
    // Puts the window in the middle of the visible area of the display that holds the cursor (the primary one
    // when none does).
    void center();
    QSize minimumSize() const;
    void setMinimumSize(QSize size);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor &color);
    bool isSkipTaskbar() const;
    void setSkipTaskbar(bool skip);
    QString title() const;
    void setTitle(const QString &title);

    bool isVisible() const;
    // Restores a minimised window and shows it active.
    void show();
    void focus();
    void hide();
    // Closes the window for good, whatever prevent-close says.
    void destroy();

    bool isPreventClose() const;
    // With prevent-close on, a close request leaves the window open; listeners still hear of it.
    void setPreventClose(bool preventClose);

    void addListener(WindowListener *listener);
    void removeListener(WindowListener *listener);

signals:
    // The window has been destroyed; the host ends its event loop on it.
    void windowDestroyed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow &checkedWindow() const;
    void setWindowStateFlag(Qt::WindowState state, bool on);
    void watchWindowSignals();
    void deliver(WindowEvent event);

    QPointer<QQuickWindow> _window;
    ScreenRetriever *_screens;
    std::unique_ptr<ScreenRetriever> _ownScreens;
    Qt::WindowStates _lastStates;
    bool _preventClose = false;
    bool _destroying = false;
    QList<WindowListener *> _listeners;
};

}  // namespace platform
