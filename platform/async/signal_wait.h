#pragma once

#include "platform/async/completion.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <qcoro/coroutine.h>  // std::coroutine_handle; unlike <coroutine>, moc can parse it
#include <functional>

namespace platform {

// Awaits one emission of a signal for at most a time limit and yields whether the signal came (false when
// the limit passed or the sender was destroyed first). The waiter resumes exactly once, from the event
// loop rather than inside the emission; further emissions in the same step are ignored. A waiter dropped
// mid-wait leaves nothing behind that could resume it.
class SignalWait {
public:
    template <typename Sender, typename Signal>
    SignalWait(Sender *sender, Signal signal, std::chrono::milliseconds limit)
        : m_sender(sender),
          m_limit(limit),
          m_connect([sender, signal](QObject *context, std::function<void()> onSignal) {
              return QObject::connect(sender, signal, context, std::move(onSignal));
          })
    {
    }
    ~SignalWait();
    // Movable only before it is awaited, as g++ 12 may move the operand of co_await.
    SignalWait(SignalWait &&unstarted) noexcept
        : m_sender(std::move(unstarted.m_sender)),
          m_limit(unstarted.m_limit),
          m_connect(std::move(unstarted.m_connect))
    {
        Q_ASSERT(!unstarted.m_step.isActive() && !unstarted.m_ended);
    }
    SignalWait &operator=(SignalWait &&) = delete;

    bool await_ready() const noexcept { return !m_sender; }
    void await_suspend(std::coroutine_handle<> waiter);
    bool await_resume() const noexcept { return m_signalled; }

private:
    // The first outcome wins; returns whether this one did.
    bool end(bool signalled);

    QPointer<QObject> m_sender;
    std::chrono::milliseconds m_limit;
    std::function<QMetaObject::Connection(QObject *, std::function<void()>)> m_connect;
    // Counts down the limit, then carries the resumption to the next step once the wait has ended.
    QTimer m_step;
    QMetaObject::Connection m_onSignal;
    QMetaObject::Connection m_onSenderGone;
    bool m_ended = false;
    bool m_signalled = false;
    Completion m_resumed;
};

// co_await signalWithin(object, &Class::signal, limit) yields true when the signal came in time.
template <typename Sender, typename Signal>
SignalWait signalWithin(Sender *sender, Signal signal, std::chrono::milliseconds limit)
{
    return SignalWait(sender, signal, limit);
}

}  // namespace platform
