#pragma once

#include <QtGlobal>
#include <atomic>
#include <memory>

namespace http {

// Memory that all request bodies being received or handled may hold together: 32 chunk bodies of a 2 MiB
// window each, eight times the phone's four parallel chunks. Past it a new body is refused with 503 while the
// bodies already coming go on.
inline constexpr qint64 kMaxBodyMemoryBytes = 64 * 1024 * 1024;

// Counts the memory of request bodies against a fixed budget. Holds may outlive the budget's owner.
class BodyBudget {
public:
    explicit BodyBudget(qint64 limit);

    // A hold on `bytes` of the budget, given back when the last copy of it goes; null when they do not fit.
    std::shared_ptr<void> tryHold(qint64 bytes);
    qint64 held() const;

private:
    struct Count {
        explicit Count(qint64 limit) : limit(limit) {}
        const qint64 limit;
        std::atomic<qint64> held{0};
    };
    std::shared_ptr<Count> _count;
};

}  // namespace http
