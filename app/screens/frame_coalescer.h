#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace app {

// Runs an update at most once per frame. A request after a quiet frame runs at once; requests that come faster
// are merged into one run at the end of the frame, so the last request is never lost.
class FrameCoalescer : public QObject {
    Q_OBJECT
public:
    // A screen cannot show more than this many changes a second.
    static constexpr std::chrono::milliseconds kFrameInterval{16};

    explicit FrameCoalescer(std::function<void()> update, QObject *parent = nullptr)
        : QObject(parent), _update(std::move(update))
    {
        _pending.setSingleShot(true);
        connect(&_pending, &QTimer::timeout, this, &FrameCoalescer::run);
    }

    void request()
    {
        if (_pending.isActive())
            return;
        const auto sinceLast = std::chrono::milliseconds(_lastRun.isValid() ? _lastRun.elapsed() : kFrameInterval.count());
        if (sinceLast >= kFrameInterval)
            run();
        else
            _pending.start(kFrameInterval - sinceLast);
    }

    // Runs now and drops a merged run that was waiting.
    void flush()
    {
        _pending.stop();
        run();
    }

    void cancel() { _pending.stop(); }

private:
    void run()
    {
        _lastRun.start();
        _update();
    }

    std::function<void()> _update;
    QTimer _pending;
    QElapsedTimer _lastRun;
};

}  // namespace app
