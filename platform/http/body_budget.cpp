/*
 * Keeps the shared byte count behind BodyBudget. tryHold checks and records a hold under the
 * count's mutex and returns a shared_ptr whose deleter calls release to undo it. The deleter
 * captures the count, so holds stay valid after the budget is gone.
 */
#include "platform/http/body_budget.h"

namespace http {

BodyBudget::BodyBudget(qint64 limit) : _count(std::make_shared<Count>(limit)) {}

std::shared_ptr<void> BodyBudget::tryHold(qint64 bytes, const QHostAddress &owner)
{
    {
        const std::lock_guard lock(_count->mutex);
        if (_count->held + bytes > _count->limit)
            return nullptr;
        if (!owner.isNull()) {
            const qint64 ownerHeld = _count->heldBy.value(owner);
            const qint64 owners = _count->heldBy.size() + (ownerHeld == 0 ? 1 : 0);
            // Example: with a 64 MiB limit and two addresses holding, one of them asks again;
            // owners is 2, so its holds may total 64/3 MiB, about 21 MiB.
            if (ownerHeld > 0 && owners > 1 && ownerHeld + bytes > _count->limit / (owners + 1))
                return nullptr;
            if (bytes > 0)
                _count->heldBy[owner] = ownerHeld + bytes;
        }
        _count->held += bytes;
    }
    // The hold is the count itself, with a deleter that gives the bytes back.
    return std::shared_ptr<void>(_count.get(), [count = _count, owner, bytes](void *) { count->release(owner, bytes); });
}

void BodyBudget::Count::release(const QHostAddress &owner, qint64 bytes)
{
    const std::lock_guard lock(mutex);
    held -= bytes;
    if (owner.isNull() || bytes == 0)
        return;
    const auto entry = heldBy.find(owner);
    if (entry == heldBy.end())
        return;
    *entry -= bytes;
    // Dropping drained entries keeps heldBy to addresses that hold memory, and its size sets the
    // owner count.
    if (*entry <= 0)
        heldBy.erase(entry);
}

qint64 BodyBudget::held() const
{
    const std::lock_guard lock(_count->mutex);
    return _count->held;
}

}  // namespace http
