#include "app/ui/screen_frames.h"

#include "app/core/screens/navigator.h"
#include "app/core/screens/screen_state.h"
#include "platform/frame_report.h"

#include <QQuickWindow>
#include <atomic>

namespace app {

// Each shown screen is one generation. The render thread notes which generation a synchronised scene holds
// and reports the first swap of each generation; the scene cannot change while it is being synchronised.
struct ScreenFrameWatch::RenderSide {
    QPointer<ScreenFrameWatch> watch;  // read on the main thread only
    std::atomic<quint64> shown{0};
    std::atomic<quint64> synchronised{0};
    std::atomic<quint64> swapped{0};
};

ScreenFrameWatch::ScreenFrameWatch(Navigator &navigator, QQuickWindow &window, QObject *parent)
    : QObject(parent), _navigator(navigator), _window(&window), _report(platform::isFrameReportWanted()),
      _renderSide(std::make_shared<RenderSide>())
{
    _renderSide->watch = this;
    connect(&navigator, &Navigator::currentScreenChanged, this, &ScreenFrameWatch::watchNewScreen);

    const std::shared_ptr<RenderSide> side = _renderSide;
    connect(&window, &QQuickWindow::afterSynchronizing, this,
            [side] { side->synchronised.store(side->shown.load()); }, Qt::DirectConnection);
    QQuickWindow *sender = &window;
    connect(&window, &QQuickWindow::frameSwapped, this, [side, sender] {
        const quint64 generation = side->synchronised.load();
        if (generation == 0 || side->swapped.exchange(generation) == generation)
            return;
        const qint64 swappedAt = platform::monotonicNanoseconds();
        QMetaObject::invokeMethod(sender, [side, generation, swappedAt] {
            if (side->watch)
                side->watch->deliver(generation, swappedAt);
        }, Qt::QueuedConnection);
    }, Qt::DirectConnection);

    if (_navigator.currentScreen())
        watchNewScreen();
}

ScreenFrameWatch::~ScreenFrameWatch() = default;

void ScreenFrameWatch::watchNewScreen()
{
    _screen = _navigator.currentScreen();
    _view = _navigator.currentView();
    _renderSide->shown.fetch_add(1);
    if (_window)
        _window->update();
}

void ScreenFrameWatch::deliver(quint64 generation, qint64 swappedAtNs)
{
    // A later screen may have replaced this one before its frame came.
    if (generation != _renderSide->shown.load() || !_screen)
        return;
    if (_report)
        platform::reportFirstFrame(_view, swappedAtNs);
    _screen->firstFrameShown();
}

}  // namespace app
