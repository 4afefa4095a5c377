#pragma once

#include <QString>
#include <chrono>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace platform {

// An awaited operation did not end in time.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Awaits task for at most limit and ends as it ended (its failure is rethrown). When the limit passes
// first, throws TimeoutError with the text "<what> timed out after N ms"; the task itself cannot be
// cancelled and runs on to its end, its late outcome dropped.
QCoro::Task<void> awaitWithin(QCoro::Task<void> task, std::chrono::milliseconds limit, QString what);

}  // namespace platform
