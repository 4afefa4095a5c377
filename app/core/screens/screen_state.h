#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

namespace app {

class AppContext;
class ScreenState;

// Tells, after an asynchronous wait, whether the screen that started the work is still shown. Work is never
// cancelled; it only stops applying its results once the screen is gone.
class Liveness {
public:
    explicit Liveness(const ScreenState *screen) : _screen(screen) {}
    bool isLive() const;
    explicit operator bool() const { return isLive(); }

private:
    QPointer<const ScreenState> _screen;
};

// The behaviour and state of one screen, shown by a view that only binds to it. A screen is live from its
// start until its teardown; the navigator runs both.
class ScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a screen is opened by the navigator")
public:
    explicit ScreenState(AppContext &app, QObject *parent = nullptr);
    ~ScreenState() override;

    // The view that shows this state: a QML file of the screens' module, without ".qml".
    virtual QString viewName() const = 0;

    bool isLive() const { return _live; }
    Liveness liveness() const { return Liveness(this); }

    void start();
    void teardown();
    // The window has drawn its first frame with this screen's view. The shell tells each screen once; a
    // screen that is not live ignores it.
    void firstFrameShown();

protected:
    virtual void onStart() {}
    virtual void onTeardown() {}
    virtual void onFirstFrame() {}

    AppContext &app() const { return _app; }

private:
    AppContext &_app;
    bool _live = false;
    bool _tornDown = false;
    bool _firstFrameShown = false;
};

inline bool Liveness::isLive() const { return _screen && _screen->isLive(); }

}  // namespace app
