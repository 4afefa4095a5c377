#pragma once

#include "app/core/services/registered_instance.h"
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One transfer that the dashboard shows: a LAN upload ("direct") or a cloud download ("cloud").
struct TransferItem {
    using Clock = std::chrono::system_clock;

    QString fileName;
    // The survey id of a LAN upload; the folder name (else the survey id) of a cloud download.
    std::optional<QString> surveyId;
    std::optional<QString> vehicleNumber;
    qint64 totalBytes = 0;
    qint64 transferredBytes = 0;
    QString transferType;
    Clock::time_point startTime;
    // Average since the start, not a recent rate.
    double speedBytesPerSecond = 0.0;
    // Set on a failed transfer.
    std::optional<QString> error;
    // Set on a completed transfer: where the file was saved.
    std::optional<QString> savedPath;

    // Transferred share of the total, 0.0 to 1.0; 0.0 while the total is unknown.
    double progress() const;
    // Seconds still to go at the average speed; 0 while the speed is too low to tell, or when done.
    qint64 remainingSeconds() const;
};

// A list handed out by the registry: a value of its own, sharing the records the registry updates.
using TransferList = QList<std::shared_ptr<const TransferItem>>;

// The transfers being received now and the ones that finished or failed lately, in memory only.
// Every change is announced as a complete copy of the changed list; the signals reach their listeners
// from the event loop after the changing call has returned, each carrying the list as it was then.
// A reader takes currentActive()/currentRecent() first and then follows the signals.
class TransferManager : public QObject, public RegisteredInstance<TransferManager> {
    Q_OBJECT
public:
    static constexpr auto kDirect = "direct";
    static constexpr auto kCloud = "cloud";
    // The recent list's length after a completion and after a failure (one oldest record gives way).
    static constexpr qsizetype kRecentLimitAfterCompletion = 100;
    static constexpr qsizetype kRecentLimitAfterFailure = 20;
    // Before this much time has passed since the start, an average speed says nothing.
    static constexpr double kSecondsBeforeSpeed = 0.3;

    using Clock = std::function<TransferItem::Clock::time_point()>;

    explicit TransferManager(Clock clock = &TransferItem::Clock::now, QObject *parent = nullptr);

    // The process-wide registry.
    using RegisteredInstance::instance;

    // Registers a transfer; one already active under the id is replaced in its place in the order.
    void startTransfer(const QString &fileName, const QString &transferId, const QString &transferType,
                       const std::optional<QString> &surveyId, qint64 totalBytes,
                       const std::optional<QString> &vehicleNumber = std::nullopt);
    // Unknown ids are ignored silently, without an announcement.
    void addBytes(qint64 byteCount, const QString &transferId);
    // A total of 0 or below leaves the known total unchanged.
    void setTransferredBytes(const QString &transferId, qint64 total, qint64 transferred);
    // Moves the transfer to the recent list; the active list is announced even for an unknown id.
    void completeTransfer(const QString &transferId, const QString &savedPath);
    void failTransfer(const QString &transferId, const QString &error);
    // A completion that succeeds on a retry after it failed: the transfer's failed record in the recent
    // list becomes a completed one at the front. Does what completeTransfer does for an active transfer,
    // and nothing when the id has neither.
    void completeAfterFailure(const QString &transferId, const QString &savedPath);

    // Active transfers in start order.
    TransferList currentActive() const;
    // Finished and failed transfers, newest first.
    TransferList currentRecent() const;

signals:
    void activeStream(const TransferList &active);
    // The active list changed: once for the changes of one step of the event loop, after it, without the list.
    // For a listener that shows only the latest list: with thousands of transfers a copy per change adds up.
    void activeChanged();
    // Only on the completion or failure of a known transfer.
    void recentStream(const TransferList &recent);

private:
    using Entry = std::pair<QString, std::shared_ptr<TransferItem>>;

    std::vector<Entry>::iterator position(const TransferItem *item);
    std::shared_ptr<TransferItem> take(const QString &transferId);
    void applySpeedRule(TransferItem &item) const;
    void pushRecent(std::shared_ptr<TransferItem> item, qsizetype limit);
    void _emit();
    void post(void (TransferManager::*signal)(const TransferList &), TransferList list);

    Clock _clock;
    std::vector<Entry> _active;
    // The active records by id, and the active list as last handed out, until a transfer comes or goes. With
    // thousands of uploads started and left, a search or a copy of the whole list per chunk would add up.
    QHash<QString, std::shared_ptr<TransferItem>> _activeById;
    mutable std::optional<TransferList> _activeHandOut;
    bool _activeChangePosted = false;
    QList<std::shared_ptr<TransferItem>> _recent;
    // The ids of the failed records that the recent list still holds.
    QHash<QString, std::weak_ptr<TransferItem>> _failedIds;
};
