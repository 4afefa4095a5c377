/*
 * Starts a task without waiting and lets a test poll whether it ended and why it failed, through a
 * State shared with the follow coroutine.
 */
#include "tests/support/background_run.h"

#include <stdexcept>

namespace testing_support {

BackgroundRun::BackgroundRun(QCoro::Task<void> task) { follow(std::move(task), _state); }

QString BackgroundRun::failure() const
{
    if (!_state->failure)
        return {};
    // Rethrowing is the only way to read the message held by an exception_ptr.
    try {
        std::rethrow_exception(_state->failure);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("a failure that is no std::exception");
    }
}

QCoro::Task<void> BackgroundRun::follow(QCoro::Task<void> task, std::shared_ptr<State> state)
{
    try {
        co_await task;
    } catch (...) {
        state->failure = std::current_exception();
    }
    state->done = true;
}

}  // namespace testing_support
