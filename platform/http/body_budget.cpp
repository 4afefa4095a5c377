#include "platform/http/body_budget.h"

namespace http {

BodyBudget::BodyBudget(qint64 limit) : _count(std::make_shared<Count>(limit)) {}

std::shared_ptr<void> BodyBudget::tryHold(qint64 bytes)
{
    qint64 held = _count->held.load();
    do {
        if (held + bytes > _count->limit)
            return nullptr;
    } while (!_count->held.compare_exchange_weak(held, held + bytes));
    // The hold is the count itself, with a deleter that gives the bytes back.
    return std::shared_ptr<void>(_count.get(), [count = _count, bytes](void *) { count->held -= bytes; });
}

qint64 BodyBudget::held() const { return _count->held.load(); }

}  // namespace http
