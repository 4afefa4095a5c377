/*
 * Provides Avahi's AvahiPoll interface on the Qt event loop. A file-descriptor watch is a pair of
 * QSocketNotifiers, a timeout is a single-shot QTimer, and the function table in AvahiQtPoll
 * forwards each call to these objects. Freeing is deferred: a freed object is disabled at once,
 * deleted later through deleteLater, and its freed flag suppresses any further callback.
 */
#include "platform/dnssd/avahi_qt_poll.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <sys/time.h>

// Avahi names these structs in its C interface and leaves their definition to the main loop.
struct AvahiWatch : QObject {
    // Both notifiers are created on the same descriptor; update then enables only the directions
    // that Avahi asked for.
    AvahiWatch(int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
        : fd(fd), callback(callback), userdata(userdata), read(fd, QSocketNotifier::Read, this),
          write(fd, QSocketNotifier::Write, this)
    {
        QObject::connect(&read, &QSocketNotifier::activated, this, [this] { fire(AVAHI_WATCH_IN); });
        QObject::connect(&write, &QSocketNotifier::activated, this, [this] { fire(AVAHI_WATCH_OUT); });
        update(events);
    }

    void update(AvahiWatchEvent events)
    {
        // Once freed, update can never enable a notifier again.
        read.setEnabled(!freed && (events & AVAHI_WATCH_IN));
        write.setEnabled(!freed && (events & AVAHI_WATCH_OUT));
    }

    void fire(AvahiWatchEvent event)
    {
        if (freed)
            return;
        // happened holds the event only while the callback runs, so watchGetEvents reports it to
        // Avahi from inside the callback and 0 at any other time.
        happened = event;
        callback(this, fd, event, userdata);
        happened = AvahiWatchEvent(0);
    }

    // Avahi may free a watch from inside its own callback: the object goes once the callback has returned.
    void release()
    {
        freed = true;
        update(AvahiWatchEvent(0));
        deleteLater();
    }

    int fd;
    AvahiWatchCallback callback;
    void *userdata;
    QSocketNotifier read;
    QSocketNotifier write;
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    bool freed = false;
};

struct AvahiTimeout : QObject {
    AvahiTimeout(const struct timeval *due, AvahiTimeoutCallback callback, void *userdata)
        : callback(callback), userdata(userdata)
    {
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, this, [this] {
            // The freed check drops a timeout signal that arrives after release.
            if (!freed)
                this->callback(this, this->userdata);
        });
        update(due);
    }

    void update(const struct timeval *due)
    {
        timer.stop();
        // A null due time means no timeout at all, so the timer stays stopped.
        if (!due || freed)
            return;
        struct timeval now {};
        gettimeofday(&now, nullptr);
        // Example: due at 2.000500 s and now at 1.999900 s gives 600 µs, which becomes (600 + 999)
        // / 1000 = 1 ms; a due time already past gives 0, firing on the next loop pass.
        const long long microseconds =
            (long long)(due->tv_sec - now.tv_sec) * 1'000'000 + (long long)(due->tv_usec - now.tv_usec);
        // Round up: firing early would only make Avahi ask again.
        timer.start(int(std::max(0LL, (microseconds + 999) / 1000)));
    }

    void release()
    {
        freed = true;
        timer.stop();
        deleteLater();
    }

    AvahiTimeoutCallback callback;
    void *userdata;
    QTimer timer;
    bool freed = false;
};

namespace platform {

namespace {
AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    return new AvahiWatch(fd, events, callback, userdata);
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events) { watch->update(events); }

AvahiWatchEvent watchGetEvents(AvahiWatch *watch) { return watch->happened; }

void watchFree(AvahiWatch *watch) { watch->release(); }

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *due, AvahiTimeoutCallback callback, void *userdata)
{
    return new AvahiTimeout(due, callback, userdata);
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *due) { timeout->update(due); }

void timeoutFree(AvahiTimeout *timeout) { timeout->release(); }
}  // namespace

// The table's order follows AvahiPoll's fields, with this object as userdata; none of the
// functions read that userdata.
AvahiQtPoll::AvahiQtPoll()
    : _poll{this, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree}
{
}

}  // namespace platform
