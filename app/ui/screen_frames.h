#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

class QQuickWindow;

namespace app {

class Navigator;
class ScreenState;

// Tells each shown screen, once, that the window has drawn its view: at the first frame swapped whose scene
// was synchronised after the screen was shown. A hidden window draws nothing, so the news waits until the
// window is shown again. Each such frame is reported under the view's name (platform/frame_report.h).
class ScreenFrameWatch : public QObject {
    Q_OBJECT
public:
    ScreenFrameWatch(Navigator &navigator, QQuickWindow &window, QObject *parent = nullptr);
    ~ScreenFrameWatch() override;

private:
    struct RenderSide;

    void watchNewScreen();
    void deliver(quint64 generation, qint64 swappedAtNs);

    Navigator &_navigator;
    QPointer<QQuickWindow> _window;
    QPointer<ScreenState> _screen;
    QString _view;
    const bool _report;
    // Shared with the render thread's handlers, which may outlive this object by one call.
    std::shared_ptr<RenderSide> _renderSide;
};

}  // namespace app
