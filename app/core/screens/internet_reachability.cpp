/*
 * Decides whether the internet is reachable by running two probes, one after the other: a TCP
 * connection to the resolver's address, and, only when that fails, a lookup of the resolver's host
 * name. Each probe keeps only its first outcome in a local ProbeAnswer. It waits on that object's
 * signal for at most `limit`, and only when no answer has arrived yet.
 */
#include "app/core/screens/internet_reachability.h"

#include "platform/async/signal_wait.h"
#include "reachability_deployment.h"

#include <QHostInfo>
#include <QObject>
#include <QTcpSocket>

namespace app {

namespace {

// The first answer of one probe; later ones are dropped.
class ProbeAnswer : public QObject {
    Q_OBJECT
public:
    bool answered = false;
    bool positive = false;

    void give(bool isPositive)
    {
        // A probe can report more than once, for example an error after a connection. Only the
        // first report counts.
        if (answered)
            return;
        answered = true;
        positive = isPositive;
        emit given();
    }

signals:
    void given();
};

QCoro::Task<bool> connects(QHostAddress address, quint16 port, std::chrono::milliseconds limit)
{
    QTcpSocket socket;
    ProbeAnswer answer;
    QObject::connect(&socket, &QTcpSocket::connected, &answer, [&answer] { answer.give(true); });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &answer, [&answer] { answer.give(false); });
    socket.connectToHost(address, port);
    // connectToHost may already have answered before this line. Waiting only when it has not
    // avoids waiting for a signal that was already emitted.
    if (!answer.answered)
        co_await platform::signalWithin(&answer, &ProbeAnswer::given, limit);
    // Runs on success, failure and timeout alike, so the socket closes without sending anything.
    socket.abort();
    // On timeout, answered stays false, so positive is still false and the probe counts as
    // unreachable.
    co_return answer.positive;
}

QCoro::Task<bool> resolves(QString hostName, std::chrono::milliseconds limit)
{
    ProbeAnswer answer;
    const int lookup = QHostInfo::lookupHost(hostName, &answer, [&answer](const QHostInfo &info) {
        const QList<QHostAddress> addresses = info.addresses();
        // Positive only with no error, at least one address, and a first address that is not null.
        answer.give(info.error() == QHostInfo::NoError && !addresses.isEmpty() && !addresses.first().isNull());
    });
    if (!answer.answered)
        co_await platform::signalWithin(&answer, &ProbeAnswer::given, limit);
    // Still unanswered after the wait means it timed out, so the pending lookup is cancelled.
    if (!answer.answered)
        QHostInfo::abortHostLookup(lookup);
    co_return answer.positive;
}

}  // namespace

ReachabilityTarget ReachabilityTarget::deployment()
{
    ReachabilityTarget target;
    target.resolverAddress = QHostAddress(QString::fromLatin1(reachability_deployment::kResolverAddress));
    target.resolverHostName = QString::fromLatin1(reachability_deployment::kResolverHostName);
    return target;
}

QCoro::Task<bool> isInternetReachable(ReachabilityTarget target, std::chrono::milliseconds limit)
{
    auto connection = connects(target.resolverAddress, target.resolverPort, limit);
    // The lookup runs only after a failed connection, so a full miss can take about two limits.
    if (co_await connection)
        co_return true;
    auto lookup = resolves(target.resolverHostName, limit);
    co_return co_await lookup;
}

}  // namespace app

#include "internet_reachability.moc"
