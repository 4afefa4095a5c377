#pragma once

#include <QString>

namespace platform {

// With the environment variable MORVANTIS_FRAME_REPORT set, the program writes one line to the standard
// output for the first frame of its window and for the first frame of each screen it shows:
// "first-frame <name> <nanoseconds>", read from the monotonic clock when that frame was swapped. It is what
// the start-up benchmark and the end-to-end tests see of the program from outside.
inline constexpr char kFrameReportVariable[] = "MORVANTIS_FRAME_REPORT";

bool isFrameReportWanted();
qint64 monotonicNanoseconds();
void reportFirstFrame(const QString &name, qint64 swappedAtNanoseconds);

}  // namespace platform
