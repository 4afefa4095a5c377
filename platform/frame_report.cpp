/*
 * Supplies the first-frame report: the switch read from the environment, a monotonic clock in
 * nanoseconds, and the line written through debugLog.
 */
#include "platform/frame_report.h"

#include "platform/debug_log.h"

#include <ctime>

namespace platform {

bool isFrameReportWanted() { return qEnvironmentVariableIsSet(kFrameReportVariable); }

qint64 monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened to 64 bits before scaling, so the multiplication happens in 64 bits.
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void reportFirstFrame(const QString &name, qint64 swappedAtNanoseconds)
{
    debugLog(QStringLiteral("first-frame %1 %2").arg(name).arg(swappedAtNanoseconds));
}

}  // namespace platform
