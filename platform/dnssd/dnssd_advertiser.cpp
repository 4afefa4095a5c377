#include "platform/dnssd/dnssd_advertiser.h"

#include "platform/async/signal_wait.h"
#include "platform/dnssd/avahi_qt_poll.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <QDeadlineTimer>
#include <chrono>

namespace platform {

namespace {
// How long the daemon may take to become ready, and to probe and announce a name.
constexpr std::chrono::milliseconds kReadyTimeout{10'000};
constexpr std::chrono::milliseconds kEstablishTimeout{15'000};
// Avahi's wildcard values: announce on every interface the daemon serves, over every IP protocol it uses.
constexpr AvahiIfIndex kEveryInterface = -1;
constexpr AvahiProtocol kEveryProtocol = -1;

[[noreturn]] void fail(const QString &what, int avahiError)
{
    throw DnsSdError(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(avahi_strerror(avahiError))).toStdString());
}

std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
}

// Frees an Avahi string list when it goes out of scope.
struct StringList {
    AvahiStringList *list = nullptr;
    ~StringList() { avahi_string_list_free(list); }
};
}  // namespace

// --- DnsSdAdvertiser ---

DnsSdAdvertiser::DnsSdAdvertiser(QObject *parent) : QObject(parent), m_poll(std::make_unique<AvahiQtPoll>()) {}

DnsSdAdvertiser::~DnsSdAdvertiser() { releaseClient(); }

std::unique_ptr<DnsSdBroadcast> DnsSdAdvertiser::createBroadcast(DnsSdService service)
{
    return std::unique_ptr<DnsSdBroadcast>(new DnsSdBroadcast(this, std::move(service)));
}

void DnsSdAdvertiser::releaseClient()
{
    if (!m_client)
        return;
    emit clientReleasing();
    avahi_client_free(m_client);
    m_client = nullptr;
    m_clientState = -1;
}

void DnsSdAdvertiser::onClientState(AvahiClient *, int state, void *self)
{
    auto *advertiser = static_cast<DnsSdAdvertiser *>(self);
    advertiser->m_clientState = state;
    emit advertiser->clientStateChanged();
}

QCoro::Task<AvahiClient *> DnsSdAdvertiser::runningClient()
{
    // A connection that failed (the daemon went away) is of no further use.
    if (m_client && m_clientState == AVAHI_CLIENT_FAILURE)
        releaseClient();
    if (!m_client) {
        int error = 0;
        AvahiClient *client = avahi_client_new(
            m_poll->poll(), AvahiClientFlags(0),
            [](AvahiClient *c, AvahiClientState state, void *self) { onClientState(c, int(state), self); }, this,
            &error);
        if (!client)
            fail(QStringLiteral("cannot reach the DNS-SD daemon"), error);
        m_client = client;
        m_clientState = avahi_client_get_state(client);
    }

    QPointer<DnsSdAdvertiser> self(this);
    const QDeadlineTimer deadline(kReadyTimeout);
    while (m_clientState != AVAHI_CLIENT_S_RUNNING) {
        if (m_clientState == AVAHI_CLIENT_FAILURE)
            fail(QStringLiteral("the DNS-SD daemon connection failed"), avahi_client_errno(m_client));
        const bool changed = co_await signalWithin(this, &DnsSdAdvertiser::clientStateChanged, remaining(deadline));
        if (!self)
            throw DnsSdError("the DNS-SD advertiser has been shut down");
        if (!changed)
            throw DnsSdError("the DNS-SD daemon did not become ready in time");
    }
    co_return m_client;
}

// --- DnsSdBroadcast ---

DnsSdBroadcast::DnsSdBroadcast(DnsSdAdvertiser *advertiser, DnsSdService service)
    : m_advertiser(advertiser), m_service(std::move(service))
{
    connect(advertiser, &DnsSdAdvertiser::clientReleasing, this, &DnsSdBroadcast::forgetGroup);
}

DnsSdBroadcast::~DnsSdBroadcast()
{
    if (m_group)
        avahi_entry_group_free(m_group);
}

void DnsSdBroadcast::forgetGroup()
{
    // The client frees its groups itself.
    m_group = nullptr;
    m_groupState = AVAHI_ENTRY_GROUP_FAILURE;
    emit stateChanged();
}

void DnsSdBroadcast::onGroupState(AvahiEntryGroup *, int state, void *self)
{
    auto *broadcast = static_cast<DnsSdBroadcast *>(self);
    broadcast->m_groupState = state;
    emit broadcast->stateChanged();
}

QCoro::Task<void> DnsSdBroadcast::ready()
{
    if (!m_advertiser)
        throw DnsSdError("the DNS-SD advertiser has been shut down");
    co_await m_advertiser->runningClient();
}

QCoro::Task<void> DnsSdBroadcast::start()
{
    if (!m_advertiser)
        throw DnsSdError("the DNS-SD advertiser has been shut down");
    QPointer<DnsSdBroadcast> self(this);
    AvahiClient *client = co_await m_advertiser->runningClient();
    if (!self)
        throw DnsSdError("the advertisement has been dropped");
    if (m_group) {
        avahi_entry_group_free(m_group);
        m_group = nullptr;
    }

    m_groupState = AVAHI_ENTRY_GROUP_UNCOMMITED;
    m_group = avahi_entry_group_new(
        client, [](AvahiEntryGroup *g, AvahiEntryGroupState state, void *self) { onGroupState(g, int(state), self); },
        this);
    if (!m_group)
        fail(QStringLiteral("cannot create the advertisement"), avahi_client_errno(client));

    // Each pair added in turn goes out in that order.
    StringList text;
    for (const auto &[key, value] : m_service.attributes)
        text.list = avahi_string_list_add_pair(text.list, key.toUtf8().constData(), value.toUtf8().constData());
    const int added = avahi_entry_group_add_service_strlst(
        m_group, kEveryInterface, kEveryProtocol, AvahiPublishFlags(0), m_service.name.toUtf8().constData(),
        m_service.type.toUtf8().constData(), nullptr, nullptr, m_service.port, text.list);
    if (added < 0)
        fail(QStringLiteral("cannot add the service %1").arg(m_service.name), added);
    const int committed = avahi_entry_group_commit(m_group);
    if (committed < 0)
        fail(QStringLiteral("cannot register the service %1").arg(m_service.name), committed);

    const QDeadlineTimer deadline(kEstablishTimeout);
    while (m_groupState != AVAHI_ENTRY_GROUP_ESTABLISHED) {
        if (m_groupState == AVAHI_ENTRY_GROUP_COLLISION)
            throw DnsSdError(QStringLiteral("the name %1 is already in use on the network").arg(m_service.name).toStdString());
        if (m_groupState == AVAHI_ENTRY_GROUP_FAILURE)
            fail(QStringLiteral("the service %1 was not registered").arg(m_service.name),
                 m_advertiser && m_advertiser->m_client ? avahi_client_errno(m_advertiser->m_client) : AVAHI_ERR_FAILURE);
        const bool changed = co_await signalWithin(this, &DnsSdBroadcast::stateChanged, remaining(deadline));
        if (!self)
            throw DnsSdError("the advertisement has been dropped");
        if (!changed)
            throw DnsSdError(QStringLiteral("the service %1 was not established in time").arg(m_service.name).toStdString());
    }
}

QCoro::Task<void> DnsSdBroadcast::stop()
{
    if (!m_group)
        co_return;
    AvahiEntryGroup *group = std::exchange(m_group, nullptr);
    m_groupState = -1;
    const int freed = avahi_entry_group_free(group);
    if (freed < 0)
        fail(QStringLiteral("cannot withdraw the service %1").arg(m_service.name), freed);
}

}  // namespace platform
