#pragma once

#include <avahi-common/watch.h>

namespace platform {

// Avahi's main-loop interface served by the Qt event loop of the thread that makes it: file descriptors through
// QSocketNotifier, time-outs through QTimer. No thread of its own.
class AvahiQtPoll {
public:
    AvahiQtPoll();
    AvahiQtPoll(const AvahiQtPoll &) = delete;
    AvahiQtPoll &operator=(const AvahiQtPoll &) = delete;

    const AvahiPoll *poll() const { return &_poll; }

private:
    AvahiPoll _poll;
};

}  // namespace platform
