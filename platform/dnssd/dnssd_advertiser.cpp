#include "platform/dnssd/dnssd_advertiser.h"

#include "platform/async/signal_wait.h"
#include "platform/dnssd/avahi_qt_poll.h"
#include "platform/dnssd/avahi_support.h"

#include <avahi-client/client.h>

#include <QDeadlineTimer>
#include <QPointer>
#include <chrono>

namespace platform {

namespace {
// How long the daemon may take to become ready.
constexpr std::chrono::milliseconds kReadyTimeout{10'000};
}  // namespace

DnsSdAdvertiser::DnsSdAdvertiser(QObject *parent) : QObject(parent), _poll(std::make_unique<AvahiQtPoll>()) {}

DnsSdAdvertiser::~DnsSdAdvertiser() { releaseClient(); }

std::unique_ptr<DnsSdBroadcast> DnsSdAdvertiser::createBroadcast(DnsSdService service)
{
    return std::unique_ptr<DnsSdBroadcast>(new DnsSdBroadcast(this, std::move(service)));
}

void DnsSdAdvertiser::connectClient()
{
    int error = 0;
    _clientState = -1;
    // Without a daemon the connection waits for one to appear, and follows it from then on.
    AvahiClient *client = avahi_client_new(
        _poll->poll(), AVAHI_CLIENT_NO_FAIL,
        [](AvahiClient *c, AvahiClientState state, void *self) { onClientState(c, int(state), self); }, this, &error);
    if (!client)
        throwAvahiFailure(QStringLiteral("cannot reach the DNS-SD daemon"), error);
    _client = client;
    _clientState = avahi_client_get_state(client);
}

void DnsSdAdvertiser::releaseClient()
{
    if (!_client)
        return;
    emit clientReleasing();
    avahi_client_free(_client);
    _client = nullptr;
    _clientState = -1;
}

void DnsSdAdvertiser::reconnect()
{
    if (!_client || _clientState != AVAHI_CLIENT_FAILURE)
        return;
    emit daemonLost();
    // A failed connection is of no further use; a new one waits for the daemon to come back.
    releaseClient();
    try {
        connectClient();
    } catch (const DnsSdError &) {
        // No system bus: the next registration tries again and reports it.
    }
}

void DnsSdAdvertiser::onClientState(AvahiClient *, int state, void *self)
{
    auto *advertiser = static_cast<DnsSdAdvertiser *>(self);
    advertiser->_clientState = state;
    emit advertiser->clientStateChanged();
    // Not from inside Avahi's own dispatch, which still uses the failed connection.
    if (state == AVAHI_CLIENT_FAILURE)
        QMetaObject::invokeMethod(advertiser, &DnsSdAdvertiser::reconnect, Qt::QueuedConnection);
}

AvahiClient *DnsSdAdvertiser::clientIfRunning() const
{
    return _client && _clientState == AVAHI_CLIENT_S_RUNNING ? _client : nullptr;
}

QCoro::Task<AvahiClient *> DnsSdAdvertiser::runningClient()
{
    reconnect();
    if (!_client)
        connectClient();

    QPointer<DnsSdAdvertiser> self(this);
    const QDeadlineTimer deadline(kReadyTimeout);
    while (_clientState != AVAHI_CLIENT_S_RUNNING) {
        // Waiting for a daemon that may never come would hold up whoever starts an advertisement.
        if (_clientState == AVAHI_CLIENT_CONNECTING)
            throw DnsSdError("avahi-daemon is not running");
        if (_clientState == AVAHI_CLIENT_FAILURE)
            throwAvahiFailure(QStringLiteral("the DNS-SD daemon connection failed"), avahi_client_errno(_client));
        const bool changed =
            co_await signalWithin(this, &DnsSdAdvertiser::clientStateChanged, remainingTime(deadline));
        if (!self)
            throw DnsSdError("the DNS-SD advertiser has been shut down");
        if (!changed)
            throw DnsSdError("the DNS-SD daemon did not become ready in time");
    }
    co_return _client;
}

}  // namespace platform
