#pragma once

#include <QHostAddress>
#include <QString>
#include <chrono>

#include <qcoro/qcorotask.h>

namespace app {

// Where the dashboard looks for the internet: a public DNS resolver, by its IPv4 address and by its name.
// The default reaches nothing and sends nothing.
struct ReachabilityTarget {
    static constexpr quint16 kResolverPort = 53;

    QHostAddress resolverAddress;
    quint16 resolverPort = kResolverPort;
    QString resolverHostName;

    // The deployment's resolver.
    static ReachabilityTarget deployment();
};

// One reachability test: a TCP connection to the resolver, closed at once without sending anything; when
// it cannot be made, a lookup of the resolver's host name, which must yield an address. Each of the two
// gives up after `limit`; every failure counts as unreachable. Never fails.
QCoro::Task<bool> isInternetReachable(ReachabilityTarget target, std::chrono::milliseconds limit);

}  // namespace app
