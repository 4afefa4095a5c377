/*
 * Measures how late the event loop fires a precise timer and counts swapped frames. It logs the
 * worst lateness and the frame count at every report period and again at each screen change.
 * isWanted tells whether the environment variable that asks for the probe is set.
 */
#include "app/ui/loop_lag_probe.h"

#include "platform/debug_log.h"

#include <QQuickWindow>
#include <algorithm>

namespace app {

bool LoopLagProbe::isWanted() { return !qEnvironmentVariableIsEmpty(kEnvironmentVariable); }

LoopLagProbe::LoopLagProbe(QQuickWindow *window, QObject *parent) : QObject(parent)
{
    _ticks.setTimerType(Qt::PreciseTimer);
    _ticks.setInterval(kTick);
    connect(&_ticks, &QTimer::timeout, this, &LoopLagProbe::tick);
    _reports.setInterval(kReportPeriod);
    connect(&_reports, &QTimer::timeout, this, &LoopLagProbe::report);
    if (window)
        connect(window, &QQuickWindow::frameSwapped, this, [this] { ++_frames; }, Qt::QueuedConnection);
    _sinceLastTick.start();
    _ticks.start();
    _reports.start();
}

void LoopLagProbe::tick()
{
    // Lateness is the time since the last tick minus kTick. E.g. with a 16 ms tick that fires
    // after 41 ms, 25 ms is recorded; a tick that fires early gives a negative value, which never
    // beats the maximum.
    const qint64 late = _sinceLastTick.nsecsElapsed() - std::chrono::nanoseconds(kTick).count();
    _sinceLastTick.restart();
    _maxStallNs = std::max(_maxStallNs, late);
    if (_screenTurnPending) {
        _screenTurnPending = false;
        platform::debugLog(QStringLiteral("Loop probe: screen's turn %1 ms").arg(double(late) / 1e6, 0, 'f', 1));
    }
}

void LoopLagProbe::screenChanging(const QString &view)
{
    // Reports now and restarts the period, so the next report covers only the new screen.
    report();
    _reports.start();
    platform::debugLog(QStringLiteral("Loop probe: screen ") + view);
    _screenTurnPending = true;
    // The turn that makes the screen ends after this: its lateness is the next line's.
}

void LoopLagProbe::report()
{
    platform::debugLog(QStringLiteral("Loop probe: max stall %1 ms, frames %2")
                           .arg(double(_maxStallNs) / 1e6, 0, 'f', 1)
                           .arg(_frames));
    // Both counters start again from zero for the next period.
    _maxStallNs = 0;
    _frames = 0;
}

}  // namespace app
