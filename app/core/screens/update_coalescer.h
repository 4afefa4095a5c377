#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace app {

// Runs an update at most once per interval. A request after a quiet interval runs at once; requests that come
// faster are merged into one run at the interval's end, so the last request is never lost.
class UpdateCoalescer : public QObject {
    Q_OBJECT
public:
    // Four updates a second read as live progress. Each update costs the window a frame, and a frame drawn
    // without a graphics card (the office PC's software renderer, Xvfb) takes processor time from the uploads.
    static constexpr std::chrono::milliseconds kInterval{250};

    explicit UpdateCoalescer(std::function<void()> update, QObject *parent = nullptr)
        : QObject(parent), _update(std::move(update))
    {
        _pending.setSingleShot(true);
        connect(&_pending, &QTimer::timeout, this, &UpdateCoalescer::run);
    }

    void request()
    {
        if (_pending.isActive())
            return;
        const auto sinceLast = std::chrono::milliseconds(_lastRun.isValid() ? _lastRun.elapsed() : kInterval.count());
        if (sinceLast >= kInterval)
            run();
        else
            _pending.start(kInterval - sinceLast);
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
