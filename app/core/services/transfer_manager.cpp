/*
 * Keeps the dashboard's transfer registry: active records sit both in a start-ordered vector and
 * in an id hash, and the copy of the active list last handed out is reused until a transfer comes
 * or goes. Byte updates change the shared records in place, so lists handed out earlier show the
 * new counts, while completions and failures move a record to the front of the recent list. Every
 * announcement is queued on the event loop and runs after the changing call returns; activeChanged
 * is folded into one per turn by a flag. Failed ids are kept as weak pointers so that a later
 * retry can turn the failed record into a completed one.
 */
#include "app/core/services/transfer_manager.h"

#include <QMetaMethod>
#include <QMetaObject>
#include <algorithm>
#include <cmath>

namespace {

// Below this average speed the remaining time would be a wild guess.
constexpr double kMinimumSpeedForEstimate = 1024.0;

}  // namespace

double TransferItem::progress() const
{
    // A total of 0 or below means unknown and gives 0 instead of a division; the clamp keeps an
    // overshoot such as 1200 of 1000 bytes at 1.0.
    if (totalBytes < 1)
        return 0.0;
    return std::clamp(double(transferredBytes) / double(totalBytes), 0.0, 1.0);
}

qint64 TransferItem::remainingSeconds() const
{
    // Example: 6,000,000 bytes left at 2000 bytes per second gives 3000 seconds; at 1024 bytes per
    // second or below, or with all bytes in, the result is 0.
    if (speedBytesPerSecond > kMinimumSpeedForEstimate && transferredBytes < totalBytes)
        return std::llround(double(totalBytes - transferredBytes) / speedBytesPerSecond);
    return 0;
}

TransferManager::TransferManager(Clock clock, QObject *parent) : QObject(parent), _clock(std::move(clock)) {}

std::vector<TransferManager::Entry>::iterator TransferManager::position(const TransferItem *item)
{
    // A linear search, so it runs only when a transfer starts, is replaced or leaves, never per
    // chunk.
    return std::find_if(_active.begin(), _active.end(), [&](const Entry &entry) { return entry.second.get() == item; });
}

std::shared_ptr<TransferItem> TransferManager::take(const QString &transferId)
{
    std::shared_ptr<TransferItem> item = _activeById.take(transferId);
    if (!item)
        return nullptr;
    // Relies on the hash and the vector holding the same records: an id found in the hash always
    // has its entry in the vector.
    _active.erase(position(item.get()));
    _activeHandOut.reset();
    return item;
}

void TransferManager::startTransfer(const QString &fileName, const QString &transferId, const QString &transferType,
                                    const std::optional<QString> &surveyId, qint64 totalBytes,
                                    const std::optional<QString> &vehicleNumber)
{
    auto item = std::make_shared<TransferItem>();
    item->fileName = fileName;
    item->surveyId = surveyId;
    item->vehicleNumber = vehicleNumber;
    item->totalBytes = totalBytes;
    item->transferType = transferType;
    item->startTime = _clock();

    // A record in earlier hand-outs stays as it was; the new one takes its place in the order.
    if (const auto known = _activeById.constFind(transferId); known != _activeById.cend())
        position(known->get())->second = item;
    else
        _active.emplace_back(transferId, item);
    _activeById.insert(transferId, std::move(item));
    _activeHandOut.reset();
    _emit();
}

void TransferManager::addBytes(qint64 byteCount, const QString &transferId)
{
    // An unknown id gives an empty pointer, so nothing is changed or announced.
    TransferItem *item = _activeById.value(transferId).get();
    if (!item)
        return;
    item->transferredBytes += byteCount;
    applySpeedRule(*item);
    _emit();
}

void TransferManager::setTransferredBytes(const QString &transferId, qint64 total, qint64 transferred)
{
    TransferItem *found = _activeById.value(transferId).get();
    if (!found)
        return;
    TransferItem &item = *found;
    if (total > 0)
        item.totalBytes = total;
    item.transferredBytes = transferred;
    applySpeedRule(item);
    _emit();
}

void TransferManager::completeTransfer(const QString &transferId, const QString &savedPath)
{
    if (std::shared_ptr<TransferItem> item = take(transferId)) {
        item->transferredBytes = item->totalBytes;
        item->savedPath = savedPath;
        pushRecent(std::move(item), kRecentLimitAfterCompletion);
    }
    _emit();
}

void TransferManager::failTransfer(const QString &transferId, const QString &error)
{
    if (std::shared_ptr<TransferItem> item = take(transferId)) {
        item->error = error;
        // The weak pointer does not keep the record alive once the recent list has dropped it.
        _failedIds.insert(transferId, item);
        pushRecent(std::move(item), kRecentLimitAfterFailure);
        // Records that fell off the recent list take their ids with them.
        for (auto it = _failedIds.begin(); it != _failedIds.end();) {
            const std::shared_ptr<TransferItem> failed = it->lock();
            if (failed && _recent.contains(failed))
                ++it;
            else
                it = _failedIds.erase(it);
        }
    }
    _emit();
}

void TransferManager::completeAfterFailure(const QString &transferId, const QString &savedPath)
{
    if (_activeById.contains(transferId)) {
        completeTransfer(transferId, savedPath);
        return;
    }
    // The id leaves the table even when the record turns out to be gone.
    const std::shared_ptr<TransferItem> failed = _failedIds.take(transferId).lock();
    if (!failed || !_recent.removeOne(failed))
        return;
    // A new record: lists handed out earlier keep showing the failure they showed.
    auto item = std::make_shared<TransferItem>(*failed);
    item->error.reset();
    item->transferredBytes = item->totalBytes;
    item->savedPath = savedPath;
    pushRecent(std::move(item), kRecentLimitAfterCompletion);
}

void TransferManager::applySpeedRule(TransferItem &item) const
{
    using namespace std::chrono;
    // Example: 500,000 bytes after 0.5 seconds give 1,000,000 bytes per second; after 0.2 seconds
    // the speed stays as it was.
    const double seconds = double(duration_cast<milliseconds>(_clock() - item.startTime).count()) / 1000.0;
    if (seconds > kSecondsBeforeSpeed)
        item.speedBytesPerSecond = double(item.transferredBytes) / seconds;
}

void TransferManager::pushRecent(std::shared_ptr<TransferItem> item, qsizetype limit)
{
    _recent.prepend(std::move(item));
    // One record gives way, so a failure on a long list keeps its length instead of cutting it to the limit.
    if (_recent.size() > limit)
        _recent.removeLast();
    post(&TransferManager::recentStream, currentRecent());
}

void TransferManager::_emit()
{
    // The copy of the list is made only for a listener that takes it.
    if (isSignalConnected(QMetaMethod::fromSignal(&TransferManager::activeStream)))
        post(&TransferManager::activeStream, currentActive());
    // Further changes in the same turn find the flag set and add nothing to the queue.
    if (!_activeChangePosted) {
        _activeChangePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                _activeChangePosted = false;
                emit activeChanged();
            },
            Qt::QueuedConnection);
    }
}

void TransferManager::post(void (TransferManager::*signal)(const TransferList &), TransferList list)
{
    // Listeners hear of a change only after the producer's current step, in the order of the changes.
    QMetaObject::invokeMethod(
        this, [this, signal, list = std::move(list)] { emit(this->*signal)(list); }, Qt::QueuedConnection);
}

TransferList TransferManager::currentActive() const
{
    // The copy is rebuilt only after take or startTransfer has cleared it.
    if (!_activeHandOut) {
        TransferList active;
        active.reserve(qsizetype(_active.size()));
        for (const Entry &entry : _active)
            active.append(entry.second);
        _activeHandOut = std::move(active);
    }
    return *_activeHandOut;
}

TransferList TransferManager::currentRecent() const
{
    return TransferList(_recent.cbegin(), _recent.cend());
}
