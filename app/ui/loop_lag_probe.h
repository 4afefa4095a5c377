#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <chrono>

class QQuickWindow;

namespace app {

// A measuring aid for benchmarks, off unless the environment variable kEnvironmentVariable is set: a short
// timer on the event loop that notes how late each tick comes, and once a second writes one debug line with the
// longest stall of the loop in that second and the frames the window drew:
//   "Loop probe: max stall 3.2 ms, frames 60"
// When told that the screen changes, it ends the second early with that line and writes
//   "Loop probe: screen DashboardView"
// so that the next line tells what showing the screen cost, and after the turn that made it
//   "Loop probe: screen's turn 42.0 ms"

class LoopLagProbe : public QObject {
    Q_OBJECT
public:
    static constexpr auto kEnvironmentVariable = "MORVANTIS_LOOP_PROBE";
    static constexpr std::chrono::milliseconds kTick{5};
    static constexpr std::chrono::milliseconds kReportPeriod{1000};

    static bool isWanted();

    // window may be null: then no frames are counted.
    explicit LoopLagProbe(QQuickWindow *window, QObject *parent = nullptr);

    void screenChanging(const QString &view);

private:
    void tick();
    void report();

    QTimer _ticks;
    QTimer _reports;
    QElapsedTimer _sinceLastTick;
    qint64 _maxStallNs = 0;
    int _frames = 0;
    bool _screenTurnPending = false;
};

}  // namespace app
