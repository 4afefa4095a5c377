/*
 * Runs the coroutines of each key one at a time. take puts its own completion into _latest and
 * awaits the one it replaced. A Turn's destructor passes its completion to release, which sets it
 * so that the next waiter resumes. A moved-from Turn has no owner and releases nothing.
 */
#include "app/core/services/one_at_a_time.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <utility>

OneAtATime::Turn::Turn(OneAtATime *owner, QString key, std::shared_ptr<platform::Completion> done)
    : _owner(owner), _key(std::move(key)), _done(std::move(done))
{
}

OneAtATime::Turn::Turn(Turn &&other) noexcept
    : _owner(std::exchange(other._owner, nullptr)), _key(std::move(other._key)), _done(std::move(other._done))
{
}

OneAtATime::Turn::~Turn()
{
    if (_owner)
        _owner->release(_key, _done);
}

QCoro::Task<OneAtATime::Turn> OneAtATime::take(QString key)
{
    auto done = std::make_shared<platform::Completion>();
    const std::shared_ptr<platform::Completion> previous = std::exchange(_latest[key], done);
    if (previous)
        co_await *previous;
    co_return Turn(this, key, done);
}

void OneAtATime::release(const QString &key, const std::shared_ptr<platform::Completion> &done)
{
    // Only the newest turn clears the entry. If a later take already replaced it, the entry stays,
    // and that waiter still resumes from this completion.
    if (_latest.value(key) == done)
        _latest.remove(key);
    // The next turn goes on after the ending one's current step, not inside it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [done] { done->set(); }, Qt::QueuedConnection);
}
