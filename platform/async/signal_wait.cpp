#include "platform/async/signal_wait.h"

namespace platform {

SignalWait::~SignalWait()
{
    QObject::disconnect(m_onSignal);
    QObject::disconnect(m_onSenderGone);
}

void SignalWait::await_suspend(std::coroutine_handle<> waiter)
{
    auto resumption = m_resumed.operator co_await();
    resumption.await_suspend(waiter);

    m_step.setSingleShot(true);
    QObject::connect(&m_step, &QTimer::timeout, [this] {
        end(false);
        m_resumed.set();
    });
    m_onSignal = m_connect(&m_step, [this] {
        if (end(true))
            m_step.start(0);
    });
    m_onSenderGone = QObject::connect(m_sender, &QObject::destroyed, &m_step, [this] {
        if (end(false))
            m_step.start(0);
    });
    m_step.start(m_limit);
}

bool SignalWait::end(bool signalled)
{
    if (m_ended)
        return false;
    m_ended = true;
    m_signalled = signalled;
    QObject::disconnect(m_onSignal);
    QObject::disconnect(m_onSenderGone);
    return true;
}

}  // namespace platform
