#pragma once

#include "platform/cloud/value.h"

#include <QString>
#include <chrono>

#include <qcoro/qcorotask.h>

namespace cloud {

// The callable-function client: invokes a cloud function by name with a map of arguments.
class CloudFunctions {
public:
    static constexpr std::chrono::seconds kDefaultTimeout{60};

    virtual ~CloudFunctions() = default;

    // Ends with the function's answer, or throws CloudError (also when the time-out passes first).
    virtual QCoro::Task<Value> call(const QString &name, const Map &data,
                                    std::chrono::milliseconds timeout = kDefaultTimeout) = 0;
};

}  // namespace cloud
