// Polling for a condition that another process brings about.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace bench {

// Returns once ready() holds; throws, naming what it waited for, when timeout passes first.
template <class Predicate>
void waitUntil(Predicate ready, std::chrono::milliseconds timeout, const std::string &what)
{
    constexpr std::chrono::milliseconds kPollInterval(50);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("timed out waiting for " + what);
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace bench
