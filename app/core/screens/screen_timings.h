#pragma once

#include <chrono>

namespace app {

// The waits and periods of the screens; tests shorten them.
struct ScreenTimings {
    std::chrono::milliseconds splashDelay{2'000};
    std::chrono::milliseconds pairingPoll{1'000};
    std::chrono::milliseconds reachabilityPeriod{5'000};
    // For each of the two probes of one reachability test.
    std::chrono::milliseconds reachabilityTimeout{2'000};
    std::chrono::milliseconds heartbeat{30'000};
    // How long the sign-out waits for each cloud step before it goes on without it.
    std::chrono::milliseconds signOutCloudTimeout{5'000};
};

}  // namespace app
