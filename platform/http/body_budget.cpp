#include "platform/http/body_budget.h"

namespace http {

BodyBudget::BodyBudget(qint64 limit) : m_count(std::make_shared<Count>(limit)) {}

std::shared_ptr<void> BodyBudget::tryHold(qint64 bytes)
{
    qint64 held = m_count->held.load();
    do {
        if (held + bytes > m_count->limit)
            return nullptr;
    } while (!m_count->held.compare_exchange_weak(held, held + bytes));
    // The hold is the count itself, with a deleter that gives the bytes back.
    return std::shared_ptr<void>(m_count.get(), [count = m_count, bytes](void *) { count->held -= bytes; });
}

qint64 BodyBudget::held() const { return m_count->held.load(); }

}  // namespace http
