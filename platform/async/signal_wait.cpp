/*
 * Waits for a signal within a time limit. await_suspend registers the coroutine on a Completion,
 * connects the signal and the sender's destruction, and starts a single-shot timer at the limit.
 * The first of signal, destruction or timeout wins in end(); a signal or destruction restarts the
 * timer at zero, so the waiter resumes in a later step of the event loop, from the timer's
 * handler.
 */
#include "platform/async/signal_wait.h"

namespace platform {

SignalWait::~SignalWait()
{
    QObject::disconnect(_onSignal);
    QObject::disconnect(_onSenderGone);
}

void SignalWait::await_suspend(std::coroutine_handle<> waiter)
{
    auto resumption = _resumed.operator co_await();
    resumption.await_suspend(waiter);

    _step.setSingleShot(true);
    // On a timeout end() returns false when a signal already won, but the waiter is resumed either
    // way.
    QObject::connect(&_step, &QTimer::timeout, [this] {
        end(false);
        _resumed.set();
    });
    // The single-shot timer is the context object, so the connection dies with the wait.
    _onSignal = _connect(&_step, [this] {
        if (end(true))
            _step.start(0);
    });
    _onSenderGone = QObject::connect(_sender, &QObject::destroyed, &_step, [this] {
        if (end(false))
            _step.start(0);
    });
    _step.start(_limit);
}

bool SignalWait::end(bool signalled)
{
    // Only the first caller wins and records whether it was the signal; later ones return false
    // and start nothing.
    if (_ended)
        return false;
    _ended = true;
    _signalled = signalled;
    QObject::disconnect(_onSignal);
    QObject::disconnect(_onSenderGone);
    return true;
}

}  // namespace platform
