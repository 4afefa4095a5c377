#pragma once

#include <QString>

namespace host {

// The per-user lock that keeps the system to one running instance: a lock file held with flock for as
// long as this object keeps it. The lock is released by the end of the process at the latest.
class SingleInstanceLock {
public:
    enum class Outcome {
        Held,           // this process holds the lock
        HeldElsewhere,  // another process holds it
        Unavailable,    // the lock file could not be opened or locked: run without the lock
    };

    explicit SingleInstanceLock(const QString &lockFilePath);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock &) = delete;
    SingleInstanceLock &operator=(const SingleInstanceLock &) = delete;

    Outcome outcome() const { return _outcome; }
    bool isHeld() const { return _fd >= 0; }

    // Lets go of the lock and its file handle.
    void release();

private:
    int _fd = -1;
    Outcome _outcome = Outcome::Unavailable;
};

}  // namespace host
