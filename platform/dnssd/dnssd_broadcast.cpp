#include "platform/dnssd/dnssd_broadcast.h"

#include "platform/async/signal_wait.h"
#include "platform/dnssd/avahi_support.h"
#include "platform/dnssd/dnssd_advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <QDeadlineTimer>
#include <chrono>
#include <utility>

namespace platform {

namespace {
// How long the network may take to probe and announce a name.
constexpr std::chrono::milliseconds kEstablishTimeout{15'000};
// Avahi's wildcard values: announce on every interface the daemon serves, over every IP protocol it uses.
constexpr AvahiIfIndex kEveryInterface = -1;
constexpr AvahiProtocol kEveryProtocol = -1;

// Frees an Avahi string list when it goes out of scope.
struct StringList {
    AvahiStringList *list = nullptr;
    ~StringList() { avahi_string_list_free(list); }
};
}  // namespace

DnsSdBroadcast::DnsSdBroadcast(DnsSdAdvertiser *advertiser, DnsSdService service)
    : m_advertiser(advertiser), m_service(std::move(service)), m_name(m_service.name)
{
    connect(advertiser, &DnsSdAdvertiser::daemonLost, this, &DnsSdBroadcast::onDaemonLost);
    connect(advertiser, &DnsSdAdvertiser::clientReleasing, this, &DnsSdBroadcast::forgetGroup);
    // Queued: a new connection reports its first states before avahi_client_new has returned it.
    connect(advertiser, &DnsSdAdvertiser::clientStateChanged, this, &DnsSdBroadcast::onClientStateChanged,
            Qt::QueuedConnection);
}

DnsSdBroadcast::~DnsSdBroadcast() { freeGroup(); }

void DnsSdBroadcast::freeGroup()
{
    m_registered = false;
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
}

void DnsSdBroadcast::forgetGroup()
{
    // The client frees its groups itself.
    m_group = nullptr;
    m_registered = false;
    m_groupState = AVAHI_ENTRY_GROUP_FAILURE;
    emit stateChanged();
}

void DnsSdBroadcast::onGroupState(AvahiEntryGroup *, int state, void *self)
{
    auto *broadcast = static_cast<DnsSdBroadcast *>(self);
    broadcast->m_groupState = state;
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
        emit broadcast->established(broadcast->m_name);
    // Another host holds the name. The group is not changed from inside its own report.
    if (state == AVAHI_ENTRY_GROUP_COLLISION && broadcast->m_wanted) {
        QMetaObject::invokeMethod(
            broadcast,
            [broadcast] {
                if (broadcast->m_groupState != AVAHI_ENTRY_GROUP_COLLISION || !broadcast->m_wanted)
                    return;
                broadcast->takeAlternativeName();
                broadcast->renewRegistration();
            },
            Qt::QueuedConnection);
    }
    emit broadcast->stateChanged();
}

void DnsSdBroadcast::onDaemonLost()
{
    if (m_wanted && m_registered)
        emit withdrawnByDaemon();
}

void DnsSdBroadcast::onClientStateChanged()
{
    if (!m_wanted || !m_advertiser)
        return;
    switch (m_advertiser->clientState()) {
    case AVAHI_CLIENT_S_RUNNING:
        if (!m_registered)
            renewRegistration();
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon is changing the host name: the service is registered again once it has settled.
        if (m_group && m_registered) {
            avahi_entry_group_reset(m_group);
            m_registered = false;
        }
        break;
    default:
        break;
    }
}

void DnsSdBroadcast::takeAlternativeName()
{
    char *alternative = avahi_alternative_service_name(m_name.toUtf8().constData());
    const QString taken = std::exchange(m_name, QString::fromUtf8(alternative));
    avahi_free(alternative);
    ++m_alternativesTaken;
    emit nameTaken(taken, m_name);
}

void DnsSdBroadcast::registerService()
{
    AvahiClient *client = m_advertiser ? m_advertiser->clientIfRunning() : nullptr;
    if (!client)
        throw DnsSdError("the DNS-SD daemon is not ready");
    bool groupIsEmpty = false;
    if (!m_group) {
        m_group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup *g, AvahiEntryGroupState state, void *self) { onGroupState(g, int(state), self); },
            this);
        if (!m_group)
            throwAvahiFailure(QStringLiteral("cannot create the advertisement"), avahi_client_errno(client));
        groupIsEmpty = true;
    }

    // Each pair added in turn goes out in that order; a new name keeps the same text.
    StringList text;
    for (const auto &[key, value] : m_service.attributes)
        text.list = avahi_string_list_add_pair(text.list, key.toUtf8().constData(), value.toUtf8().constData());

    for (;;) {
        // Drops what an earlier registration or a refused name left in the group.
        if (!groupIsEmpty)
            avahi_entry_group_reset(m_group);
        groupIsEmpty = false;
        m_groupState = AVAHI_ENTRY_GROUP_UNCOMMITED;
        const int added = avahi_entry_group_add_service_strlst(
            m_group, kEveryInterface, kEveryProtocol, AvahiPublishFlags(0), m_name.toUtf8().constData(),
            m_service.type.toUtf8().constData(), nullptr, nullptr, m_service.port, text.list);
        // Another service of this daemon holds the name.
        if (added == AVAHI_ERR_COLLISION && m_alternativesTaken < kMaxAlternativeNames) {
            takeAlternativeName();
            continue;
        }
        if (added < 0)
            throwAvahiFailure(QStringLiteral("cannot add the service %1").arg(m_name), added);
        break;
    }
    const int committed = avahi_entry_group_commit(m_group);
    if (committed < 0)
        throwAvahiFailure(QStringLiteral("cannot register the service %1").arg(m_name), committed);
    m_registered = true;
}

void DnsSdBroadcast::renewRegistration()
{
    if (m_alternativesTaken > kMaxAlternativeNames) {
        m_failure = QStringLiteral("no free name for the service %1 after %2 alternatives")
                        .arg(m_service.name)
                        .arg(kMaxAlternativeNames);
    } else {
        try {
            registerService();
            return;
        } catch (const DnsSdError &error) {
            m_failure = QString::fromUtf8(error.what());
        }
    }
    m_wanted = false;
    freeGroup();
    m_groupState = AVAHI_ENTRY_GROUP_FAILURE;
    emit registrationFailed(m_failure);
    emit stateChanged();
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
    co_await m_advertiser->runningClient();
    if (!self)
        throw DnsSdError("the advertisement has been dropped");

    freeGroup();
    m_name = m_service.name;
    m_alternativesTaken = 0;
    m_failure.clear();
    m_wanted = true;
    // Leaves the service withdrawn and not wanted, then fails with the reason.
    auto giveUp = [this](const QString &reason) {
        m_wanted = false;
        freeGroup();
        throw DnsSdError(reason.toStdString());
    };
    try {
        registerService();
    } catch (const DnsSdError &error) {
        giveUp(QString::fromUtf8(error.what()));
    }

    const QDeadlineTimer deadline(kEstablishTimeout);
    while (m_groupState != AVAHI_ENTRY_GROUP_ESTABLISHED) {
        if (m_groupState == AVAHI_ENTRY_GROUP_FAILURE) {
            if (m_failure.isEmpty()) {
                const int error = m_advertiser && m_advertiser->m_client ? avahi_client_errno(m_advertiser->m_client)
                                                                         : AVAHI_ERR_DISCONNECTED;
                m_failure = QStringLiteral("the service %1 was not registered: %2")
                                .arg(m_name, QString::fromUtf8(avahi_strerror(error)));
            }
            giveUp(m_failure);
        }
        const bool changed = co_await signalWithin(this, &DnsSdBroadcast::stateChanged, remainingTime(deadline));
        if (!self)
            throw DnsSdError("the advertisement has been dropped");
        if (!changed)
            giveUp(QStringLiteral("the service %1 was not established in time").arg(m_name));
    }
}

QCoro::Task<void> DnsSdBroadcast::stop()
{
    m_wanted = false;
    m_registered = false;
    if (!m_group)
        co_return;
    AvahiEntryGroup *group = std::exchange(m_group, nullptr);
    m_groupState = -1;
    const int freed = avahi_entry_group_free(group);
    if (freed < 0)
        throwAvahiFailure(QStringLiteral("cannot withdraw the service %1").arg(m_name), freed);
}

}  // namespace platform
