#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include <qcoro/qcorotask.h>

namespace testing_support {

namespace detail {
struct Failure {
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Failure> capture(QCoro::Task<T> task, std::optional<T> *result)
{
    try {
        result->emplace(co_await std::move(task));
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}

inline QCoro::Task<Failure> capture(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        co_return Failure{std::current_exception()};
    }
    co_return Failure{};
}
}  // namespace detail

// Runs task to its end in a nested event loop and rethrows its exception. (QCoro::waitFor never returns
// when the task throws after its first suspension.)
template <typename T>
T waitFor(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>) {
        if (std::exception_ptr error = QCoro::waitFor(detail::capture(std::move(task))).error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        if (std::exception_ptr error = QCoro::waitFor(detail::capture(std::move(task), &result)).error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

}  // namespace testing_support
