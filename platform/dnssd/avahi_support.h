#pragma once

#include "platform/dnssd/dnssd_service.h"

#include <avahi-common/error.h>

#include <QDeadlineTimer>
#include <QString>
#include <algorithm>
#include <chrono>

namespace platform {

// Throws the failure with the daemon's text for the Avahi error code.
[[noreturn]] inline void throwAvahiFailure(const QString &what, int avahiError)
{
    throw DnsSdError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(avahi_strerror(avahiError))).toStdString());
}

inline std::chrono::milliseconds remainingTime(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

}  // namespace platform
