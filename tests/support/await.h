/*
 * Drives a QCoro task or a QFuture to its end from plain synchronous test code. await starts a
 * settle coroutine that stores either the value or the exception, sets done and quits a nested
 * QEventLoop. await then runs that loop only while the task is unfinished, and rethrows any stored
 * failure.
 */
#pragma once

#include <QEventLoop>
#include <QFuture>
#include <exception>
#include <optional>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace testing_support {

namespace detail {

template <typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, std::optional<T> *result, std::exception_ptr *error, QEventLoop *loop,
                         bool *done)
{
    try {
        // The optional holds the value because T need not be default-constructible; it stays empty
        // only when an exception was stored.
        result->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    // A quit issued before exec starts would be lost, so await checks done before entering the
    // loop.
    loop->quit();
}

inline QCoro::Task<void> settleVoid(QCoro::Task<void> task, std::exception_ptr *error, QEventLoop *loop, bool *done)
{
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
    loop->quit();
}

template <typename T>
QCoro::Task<T> awaitFuture(QFuture<T> future)
{
    // Wrapping the future in a task lets the task overload of await drive it.
    co_return co_await future;
}

}  // namespace detail

// Runs a task to its end on a nested event loop and gives its result, or throws its failure.
// (QCoro::waitFor loses a failure and then waits for ever.)
template <typename T>
T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::settleVoid(std::move(task), &error, &loop, &done);
        // A task that finished without suspending has already set done, so the loop is skipped
        // rather than run with nothing left to quit it.
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::settle(std::move(task), &result, &error, &loop, &done);
        if (!done)
            loop.exec();
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

template <typename T>
T await(QFuture<T> future)
{
    return await(detail::awaitFuture(std::move(future)));
}

}  // namespace testing_support
