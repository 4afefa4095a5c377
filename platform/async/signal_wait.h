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
        : _sender(sender),
          _limit(limit),
          _connect([sender, signal](QObject *context, std::function<void()> onSignal) {
              return QObject::connect(sender, signal, context, std::move(onSignal));
          })
    {
    }
    ~SignalWait();
    // Movable only before it is awaited, as g++ 12 may move the operand of co_await.
    SignalWait(SignalWait &&unstarted) noexcept
        : _sender(std::move(unstarted._sender)),
          _limit(unstarted._limit),
          _connect(std::move(unstarted._connect))
    {
        Q_ASSERT(!unstarted._step.isActive() && !unstarted._ended);
    }
    SignalWait &operator=(SignalWait &&) = delete;

    bool await_ready() const noexcept { return !_sender; }
    void await_suspend(std::coroutine_handle<> waiter);
    bool await_resume() const noexcept { return _signalled; }

private:
    // The first outcome wins; returns whether this one did.
    bool end(bool signalled);

    QPointer<QObject> _sender;
    std::chrono::milliseconds _limit;
    std::function<QMetaObject::Connection(QObject *, std::function<void()>)> _connect;
    // Counts down the limit, then carries the resumption to the next step once the wait has ended.
    QTimer _step;
    QMetaObject::Connection _onSignal;
    QMetaObject::Connection _onSenderGone;
    bool _ended = false;
    bool _signalled = false;
    Completion _resumed;
};

// co_await signalWithin(object, &Class::signal, limit) yields true when the signal came in time.
template <typename Sender, typename Signal>
SignalWait signalWithin(Sender *sender, Signal signal, std::chrono::milliseconds limit)
{
    return SignalWait(sender, signal, limit);
}

}  // namespace platform
