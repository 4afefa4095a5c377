#pragma once

#include <qcoro/coroutine.h>  // std::coroutine_handle; unlike <coroutine>, moc can parse it
#include <utility>

namespace platform {

// A one-time event that one coroutine awaits: set() resumes the waiter, right inside the call; awaiting
// once it is set goes on at once. Unlike awaiting a Qt signal it cannot resume a waiter twice, nor one that
// is gone, when the event comes more than once in one step of the event loop.
class Completion {
public:
    Completion() = default;
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    bool isSet() const { return _set; }

    void set()
    {
        if (_set)
            return;
        _set = true;
        if (_waiter)
            std::exchange(_waiter, {}).resume();
    }

    auto operator co_await()
    {
        struct Awaiter {
            Completion *completion;
            bool await_ready() const noexcept { return completion->_set; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool _set = false;
    std::coroutine_handle<> _waiter;
};

}  // namespace platform
