/*
 * Turns a transfer's bytes, speeds, progress fractions and seconds into the texts the live-sync
 * tab shows, dividing bytes by 2^20 and writing one decimal or none.
 */
#include "app/core/screens/transfer_formats.h"

#include "app/core/services/transfer_manager.h"

namespace app::transfer_formats {

namespace {
constexpr double kBytesPerMB = 1024.0 * 1024.0;
}

bool isDirect(const TransferItem &item) { return item.transferType == QLatin1String(TransferManager::kDirect); }

// QString::number rounds an exact half away from zero and otherwise by the exact binary value.
QString megabytes(qint64 bytes) { return QString::number(double(bytes) / kBytesPerMB, 'f', 1); }

QString speed(double bytesPerSecond)
{
    return QString::number(bytesPerSecond / kBytesPerMB, 'f', 1) + QStringLiteral(" MB/s");
}

// Compared in MB/s: 52428 bytes/s is just under 0.05 MB/s and hides the speed, while 52429 bytes/s
// is just over and shows it.
bool statusShowsSpeed(double bytesPerSecond) { return bytesPerSecond / kBytesPerMB > kStatusSpeedThresholdMBps; }

QString wholePercent(double progress) { return QString::number(progress * 100.0, 'f', 0) + QLatin1Char('%'); }

QString precisePercent(double progress) { return QString::number(progress * 100.0, 'f', 1) + QLatin1Char('%'); }

QString remaining(qint64 seconds)
{
    // Zero and negative counts both read as finishing.
    if (seconds < 1)
        return QStringLiteral("Finishing...");
    return QStringLiteral("~%1s left").arg(seconds);
}

}  // namespace app::transfer_formats
