#include "platform/async/deadline.h"

#include <QObject>
#include <exception>
#include <memory>

#include <qcoro/qcorosignal.h>

namespace platform {

namespace {

// Where the awaited task leaves its outcome; outlives a caller that stopped waiting.
class Outcome : public QObject {
    Q_OBJECT
public:
    bool done = false;
    std::exception_ptr failure;

signals:
    void settled();
};

// Fire and forget: catches every failure into the outcome.
QCoro::Task<void> runInto(QCoro::Task<void> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await task;
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->done = true;
    emit outcome->settled();
}

}  // namespace

QCoro::Task<void> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds limit, QString what)
{
    auto outcome = std::make_shared<Outcome>();
    runInto(std::move(task), outcome);
    if (!outcome->done) {
        auto settled = qCoro(outcome.get(), &Outcome::settled, limit);
        co_await settled;
    }
    if (!outcome->done)
        throw TimeoutError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(limit.count()).toStdString());
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
}

}  // namespace platform

#include "deadline.moc"
