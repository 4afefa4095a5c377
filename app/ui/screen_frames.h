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
// window is shown again.
//
// With the environment variable MORVANTIS_FRAME_REPORT set, each such frame is also written to the standard
// output as "first-frame <view> <nanoseconds>", read from the monotonic clock when the frame was swapped:
// what the start-up benchmark and the end-to-end tests see of the program from outside.
class ScreenFrameWatch : public QObject {
    Q_OBJECT
public:
    static constexpr auto kReportVariable = "MORVANTIS_FRAME_REPORT";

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
