#include "tests/support/event_waits.h"

#include <QObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace testing_support {

namespace {

constexpr int kTimeoutMs = 5000;

}  // namespace

bool runQueuedEvents()
{
    // Queued to an object of its own: a marker still waiting at the time-out goes with it.
    QObject marker;
    bool ran = false;
    QMetaObject::invokeMethod(&marker, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, kTimeoutMs);
}

bool runTimerPeriods(std::chrono::milliseconds period, int count)
{
    QTimer witness;
    QSignalSpy ticks(&witness, &QTimer::timeout);
    witness.start(period);
    return QTest::qWaitFor([&] { return ticks.size() >= count; }, int(period.count()) * count + kTimeoutMs);
}

}  // namespace testing_support
