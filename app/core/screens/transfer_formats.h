#pragma once

#include <QString>

struct TransferItem;

namespace app {

// How the live-sync tab writes sizes, speeds, shares and times of a transfer. Numbers are written with a dot
// and no grouping; a half in the last decimal rounds up.
namespace transfer_formats {

// At or below this speed the status card leaves the speed out of its receiving line.
constexpr double kStatusSpeedThresholdMBps = 0.05;

bool isDirect(const TransferItem &item);
// Bytes as MB (2^20 bytes) with one decimal: "12.5".
QString megabytes(qint64 bytes);
// "3.5 MB/s".
QString speed(double bytesPerSecond);
bool statusShowsSpeed(double bytesPerSecond);
// "42%" on the status card, "42.5%" on a transfer's card.
QString wholePercent(double progress);
QString precisePercent(double progress);
// "Finishing..." below a second, else "~12s left".
QString remaining(qint64 seconds);

}  // namespace transfer_formats
}  // namespace app
