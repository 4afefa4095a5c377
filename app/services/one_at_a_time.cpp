/*
 * Runs work one at a time per key: take() queues each caller behind the latest Completion for its
 * key and hands back a Turn, whose destruction releases the key and lets the next waiter go on.
 */
#include "app/services/one_at_a_time.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

OneAtATime::Turn::Turn(OneAtATime *owner, QString key, std::shared_ptr<platform::Completion> done)
    : m_owner(owner), m_key(std::move(key)), m_done(std::move(done))
{
}

OneAtATime::Turn::Turn(Turn &&other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_key(std::move(other.m_key)), m_done(std::move(other.m_done))
{
}

OneAtATime::Turn::~Turn()
{
    if (m_owner)
        m_owner->release(m_key, m_done);
}

QCoro::Task<OneAtATime::Turn> OneAtATime::take(QString key)
{
    auto done = std::make_shared<platform::Completion>();
    // The caller becomes the latest before waiting, so callers go in the order they called take().
    const std::shared_ptr<platform::Completion> previous = std::exchange(m_latest[key], done);
    if (previous)
        co_await *previous;
    co_return Turn(this, key, done);
}

void OneAtATime::release(const QString &key, const std::shared_ptr<platform::Completion> &done)
{
    // The entry is removed only when no later caller has queued behind this one.
    if (m_latest.value(key) == done)
        m_latest.remove(key);
    // The next turn goes on after the ending one's current step, not inside it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done->set(); }, Qt::QueuedConnection);
}
