#pragma once

#include <QtConcurrent>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotask.h>

namespace worker_task {

// Runs blocking work (file system calls) on a worker thread and resumes on the event loop with its result,
// or rethrows its failure there. Name the task before awaiting it: `auto t = worker_task::run(...); co_await t;`.
template <typename Work>
QCoro::Task<std::invoke_result_t<const Work &>> run(Work work)
{
    using Result = std::invoke_result_t<const Work &>;
    if constexpr (std::is_void_v<Result>) {
        auto future = QtConcurrent::run([work = std::move(work)]() -> std::exception_ptr {
            try {
                work();
                return nullptr;
            } catch (...) {
                return std::current_exception();
            }
        });
        const std::exception_ptr failure = co_await future;
        if (failure)
            std::rethrow_exception(failure);
    } else {
        using Outcome = std::pair<std::optional<Result>, std::exception_ptr>;
        auto future = QtConcurrent::run([work = std::move(work)]() -> Outcome {
            try {
                return Outcome{work(), nullptr};
            } catch (...) {
                return Outcome{std::nullopt, std::current_exception()};
            }
        });
        Outcome outcome = co_await future;
        if (outcome.second)
            std::rethrow_exception(outcome.second);
        co_return std::move(*outcome.first);
    }
}

}  // namespace worker_task
