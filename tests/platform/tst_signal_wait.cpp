/*
 * Checks platform::signalWithin, an awaitable that ends when the sender emits a signal, when a
 * time limit passes, or when the sender is destroyed, and yields true only for the signal. Each
 * test coroutine counts its resumptions to show that a waiter comes back exactly once, never from
 * inside an emit, and never after the test has destroyed its suspended frame.
 * Testing_support::await runs events until a task finishes.
 */
#include "platform/async/signal_wait.h"

#include "tests/support/await.h"

#include <QtTest>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;
using testing_support::await;

namespace {

class Emitter : public QObject {
    Q_OBJECT
signals:
    void changed();
};

// Counts how often the waiter comes back, which must be once whatever the sender does.
QCoro::Task<bool> awaitChange(Emitter *emitter, std::chrono::milliseconds limit, int *resumes)
{
    const bool fired = co_await platform::signalWithin(emitter, &Emitter::changed, limit);
    ++*resumes;
    co_return fired;
}

// A bare coroutine its owner can drop while it is suspended, as a Task cannot.
struct DroppableWait {
    // Runs the body at once and suspends at the end instead of freeing the frame, so the frame
    // belongs to the holder, who must destroy it.
    struct promise_type {
        DroppableWait get_return_object() { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        // An escaping exception ends the process, since there is no task to carry it.
        void unhandled_exception() { std::terminate(); }
    };
    std::coroutine_handle<promise_type> frame;
};

DroppableWait awaitChangeDroppably(Emitter *emitter, int *resumes)
{
    // A 0 ms limit has already passed by the time events are next processed.
    co_await platform::signalWithin(emitter, &Emitter::changed, 0ms);
    ++*resumes;
}

}  // namespace

class SignalWaitTest : public QObject {
    Q_OBJECT
private slots:
    void resumesOnceWhateverComesInOneStep_data()
    {
        QTest::addColumn<int>("emissions");
        QTest::addColumn<bool>("fired");
        QTest::newRow("no signal: the limit passes") << 0 << false;
        QTest::newRow("one signal") << 1 << true;
        QTest::newRow("two signals in one step") << 2 << true;
        QTest::newRow("three signals in one step") << 3 << true;
    }

    void resumesOnceWhateverComesInOneStep()
    {
        QFETCH(int, emissions);
        QFETCH(bool, fired);
        Emitter emitter;
        int resumes = 0;
        auto waiting = awaitChange(&emitter, 50ms, &resumes);
        // Several signals may arrive before any events are processed, and they must still add up
        // to a single resumption.
        for (int i = 0; i < emissions; ++i)
            emit emitter.changed();
        QCOMPARE(resumes, 0);  // never from inside the emission

        // With no emission the 50 ms limit expires and the result is false; with one or more
        // emissions it is true.
        QCOMPARE(await(std::move(waiting)), fired);
        QCOMPARE(resumes, 1);

        // Neither a late signal nor anything still queued brings the waiter back.
        emit emitter.changed();
        QCoreApplication::processEvents();
        QCOMPARE(resumes, 1);
    }

    void signalAfterTheLimitIsIgnored()
    {
        Emitter emitter;
        int resumes = 0;
        // The 0 ms limit passes before any signal, so the result is false, and the emissions after
        // it must not resume the finished waiter.
        QCOMPARE(await(awaitChange(&emitter, 0ms, &resumes)), false);
        emit emitter.changed();
        emit emitter.changed();
        QCoreApplication::processEvents();
        QCOMPARE(resumes, 1);
    }

    void senderDestroyedWhileWaitingEndsTheWait()
    {
        auto emitter = std::make_unique<Emitter>();
        int resumes = 0;
        // A day-long limit: only the sender going away can end this wait.
        auto waiting = awaitChange(emitter.get(), 24h, &resumes);
        // Destroying the sender while the waiter is suspended must end the wait with false.
        emitter.reset();
        QCOMPARE(await(std::move(waiting)), false);
        QCOMPARE(resumes, 1);
    }

    void droppedWaiterIsNeverResumed()
    {
        Emitter emitter;
        int resumes = 0;
        DroppableWait waiting = awaitChangeDroppably(&emitter, &resumes);
        QVERIFY(!waiting.frame.done());
        // Destroying a suspended frame must detach it from the sender and the timer; otherwise the
        // signals below would resume freed memory.
        waiting.frame.destroy();

        emit emitter.changed();
        emit emitter.changed();
        QCoreApplication::processEvents();  // the limit has passed too
        QCOMPARE(resumes, 0);
    }

    void senderAlreadyGoneGoesOnAtOnce()
    {
        // QPointer clears itself when the emitter is destroyed, so gone.data() below is a null
        // pointer, and waiting on it must return false without suspending for the limit.
        QPointer<Emitter> gone;
        {
            Emitter emitter;
            gone = &emitter;
        }
        int resumes = 0;
        QCOMPARE(await(awaitChange(gone.data(), 24h, &resumes)), false);
        QCOMPARE(resumes, 1);
    }
};

QTEST_GUILESS_MAIN(SignalWaitTest)
#include "tst_signal_wait.moc"
