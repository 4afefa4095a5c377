#pragma once

#include <QHash>
#include <QHostAddress>
#include <QtGlobal>
#include <memory>
#include <mutex>

namespace http {

// Memory that all request bodies being received or handled may hold together: 32 chunk bodies of a 2 MiB
// window each, eight times the phone's four parallel chunks. Past it a new body is refused with 503 while the
// bodies already coming go on.
inline constexpr qint64 kMaxBodyMemoryBytes = 64 * 1024 * 1024;

// Counts the memory of request bodies against a fixed budget. Holds may outlive the budget's owner.
// One address may not take more than its share while others hold memory too: an address that holds
// nothing may always start one body that fits, and an address alone may take the whole budget; otherwise
// its holds together stay within the budget divided among the addresses holding memory plus one, so that
// room is left for an address still to come. Beside one other address, the phone's four parallel chunks,
// 8 MiB through their 2 MiB windows, fit well within its share of 21 MiB.
class BodyBudget {
public:
    explicit BodyBudget(qint64 limit);

    // A hold on `bytes` of the budget for `owner` (a null address: no share applies), given back when the
    // last copy of it goes; null when they do not fit.
    std::shared_ptr<void> tryHold(qint64 bytes, const QHostAddress &owner = {});
    qint64 held() const;

private:
    struct Count {
        explicit Count(qint64 limit) : limit(limit) {}
        void release(const QHostAddress &owner, qint64 bytes);
        const qint64 limit;
        mutable std::mutex mutex;
        qint64 held = 0;
        QHash<QHostAddress, qint64> heldBy;  // addresses that hold memory now
    };
    std::shared_ptr<Count> _count;
};

}  // namespace http
