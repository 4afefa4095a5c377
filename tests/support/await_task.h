#pragma once

#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

namespace testing_support {

// Runs a task to its end in a nested event loop and returns its result or rethrows its exception.
// QCoro::waitFor alone never returns when the task throws.
template<typename T>
T awaitTask(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor([](QCoro::Task<T> inner, std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                co_await inner;
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), failure));
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<T> result;
        QCoro::waitFor([](QCoro::Task<T> inner, std::optional<T> &out, std::exception_ptr &error) -> QCoro::Task<void> {
            try {
                out = co_await inner;
            } catch (...) {
                error = std::current_exception();
            }
        }(std::move(task), result, failure));
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

}  // namespace testing_support
