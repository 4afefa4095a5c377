/*
 * Starts a task that nobody awaits and writes any std::exception it throws to the debug log after
 * the given label. Other exception types are not caught.
 */
#include "app/core/screens/background_task.h"

#include "platform/debug_log.h"

#include <exception>

namespace app {

namespace {
QCoro::Task<void> runLogged(QCoro::Task<void> task, QString failureLabel)
{
    try {
        co_await task;
    } catch (const std::exception &error) {
        platform::debugLogError(failureLabel, error);
    }
}
}  // namespace

void runInBackground(QCoro::Task<void> task, QString failureLabel) { runLogged(std::move(task), std::move(failureLabel)); }

}  // namespace app
