#include "platform/async/deadline.h"

#include "platform/async/completion.h"

#include <QTimer>
#include <exception>
#include <memory>

namespace platform {

namespace {

// Whichever comes first, the task's end or the limit, ends the wait; the task's outcome is kept for it.
struct Race {
    Completion over;
    bool taskDone = false;
    std::exception_ptr failure;
    QTimer limit;
};

// Fire and forget: catches every failure into the race.
QCoro::Task<void> runInto(QCoro::Task<void> task, std::shared_ptr<Race> race)
{
    try {
        co_await task;
    } catch (...) {
        race->failure = std::current_exception();
    }
    race->taskDone = true;
    race->limit.stop();
    race->over.set();
}

}  // namespace

QCoro::Task<void> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds limit, QString what)
{
    auto race = std::make_shared<Race>();
    race->limit.setSingleShot(true);
    QObject::connect(&race->limit, &QTimer::timeout, [raw = race.get()] { raw->over.set(); });
    race->limit.start(limit);
    runInto(std::move(task), race);
    co_await race->over;
    if (!race->taskDone)
        throw TimeoutError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()).toStdString());
    if (race->failure)
        std::rethrow_exception(race->failure);
}

}  // namespace platform
