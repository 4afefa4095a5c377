#pragma once

#include <QEventLoop>
#include <exception>

#include <qcoro/qcorotask.h>

namespace phone_sim {

namespace detail {
inline QCoro::Task<void> settle(QCoro::Task<void> task, std::exception_ptr *error, bool *done, QEventLoop *loop)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}
}  // namespace detail

// Runs task to its end on a nested event loop and rethrows its exception.
inline void runToEnd(QCoro::Task<void> task)
{
    std::exception_ptr error;
    bool done = false;
    QEventLoop loop;
    detail::settle(std::move(task), &error, &done, &loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

}  // namespace phone_sim
