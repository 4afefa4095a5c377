/*
 * Keeps one service announced through an Avahi entry group that lives on the advertiser's client
 * connection. start() waits for a running client, registers, then waits on stateChanged until the
 * group is established or has failed; after that, Avahi's group callback and the advertiser's
 * signals drive it. A name collision is answered with Avahi's alternative name and a new
 * registration, queued out of the callback. Daemon loss and host-name changes drop the
 * registration, and onClientStateChanged registers again once the client runs. _wanted gates every
 * automatic renewal, and _registered says whether a commit currently stands.
 */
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
    : _advertiser(advertiser), _service(std::move(service)), _name(_service.name)
{
    // These two are not queued, so forgetGroup runs inside releaseClient before the client is
    // freed, and _group never points into a freed client.
    connect(advertiser, &DnsSdAdvertiser::daemonLost, this, &DnsSdBroadcast::onDaemonLost);
    connect(advertiser, &DnsSdAdvertiser::clientReleasing, this, &DnsSdBroadcast::forgetGroup);
    // Queued: a new connection reports its first states before avahi_client_new has returned it.
    connect(advertiser, &DnsSdAdvertiser::clientStateChanged, this, &DnsSdBroadcast::onClientStateChanged,
            Qt::QueuedConnection);
}

// If the advertiser released its client first, forgetGroup has already cleared _group, so nothing
// is freed twice.
DnsSdBroadcast::~DnsSdBroadcast() { freeGroup(); }

void DnsSdBroadcast::freeGroup()
{
    _registered = false;
    // The pointer is cleared before the free, so a later freeGroup or stop cannot free the same
    // group again.
    if (_group)
        avahi_entry_group_free(std::exchange(_group, nullptr));
}

void DnsSdBroadcast::forgetGroup()
{
    // The client frees its groups itself.
    _group = nullptr;
    _registered = false;
    // FAILURE ends a start() that is waiting for the group with an error instead of the timeout.
    _groupState = AVAHI_ENTRY_GROUP_FAILURE;
    emit stateChanged();
}

void DnsSdBroadcast::onGroupState(AvahiEntryGroup *, int state, void *self)
{
    auto *broadcast = static_cast<DnsSdBroadcast *>(self);
    // Stored before any signal, so the queued handler and start's loop read the state just
    // reported.
    broadcast->_groupState = state;
    if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
        emit broadcast->established(broadcast->_name);
    // Another host holds the name. The group is not changed from inside its own report.
    if (state == AVAHI_ENTRY_GROUP_COLLISION && broadcast->_wanted) {
        // The broadcast is the context object, so the queued call is dropped if the broadcast is
        // destroyed first.
        QMetaObject::invokeMethod(
            broadcast,
            [broadcast] {
                // Checked again when the call runs: a stop or a new registration in between may
                // have ended the collision or the wish.
                if (broadcast->_groupState != AVAHI_ENTRY_GROUP_COLLISION || !broadcast->_wanted)
                    return;
                // Each network collision counts, so after 21 of them the count passes
                // kMaxAlternativeNames and renewRegistration gives up instead of registering.
                broadcast->takeAlternativeName();
                broadcast->renewRegistration();
            },
            Qt::QueuedConnection);
    }
    emit broadcast->stateChanged();
}

void DnsSdBroadcast::onDaemonLost()
{
    // Only a registration that stood and is still wanted is reported as withdrawn.
    if (_wanted && _registered)
        emit withdrawnByDaemon();
}

void DnsSdBroadcast::onClientStateChanged()
{
    if (!_wanted || !_advertiser)
        return;
    switch (_advertiser->clientState()) {
    case AVAHI_CLIENT_S_RUNNING:
        // Covers the daemon's return after daemonLost and the end of a host-name change, because
        // both left _registered false.
        if (!_registered)
            renewRegistration();
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The daemon is changing the host name: the service is registered again once it has settled.
        if (_group && _registered) {
            // The group object is kept; registerService resets it again and fills it under the
            // current name.
            avahi_entry_group_reset(_group);
            _registered = false;
        }
        break;
    default:
        break;
    }
}

void DnsSdBroadcast::takeAlternativeName()
{
    // Works from the current _name rather than the service's own, so each clash steps on from the
    // last alternative; Avahi allocates the result, which is released with avahi_free once copied.
    char *alternative = avahi_alternative_service_name(_name.toUtf8().constData());
    const QString taken = std::exchange(_name, QString::fromUtf8(alternative));
    avahi_free(alternative);
    ++_alternativesTaken;
    emit nameTaken(taken, _name);
}

void DnsSdBroadcast::registerService()
{
    // Null unless the client is running right now, so this never waits.
    AvahiClient *client = _advertiser ? _advertiser->clientIfRunning() : nullptr;
    if (!client)
        throw DnsSdError("the DNS-SD daemon is not ready");
    bool groupIsEmpty = false;
    // A group is made only once and reused across renewals; a fresh one is marked empty so the
    // first pass skips the reset.
    if (!_group) {
        _group = avahi_entry_group_new(
            client,
            [](AvahiEntryGroup *g, AvahiEntryGroupState state, void *self) { onGroupState(g, int(state), self); },
            this);
        if (!_group)
            throwAvahiFailure(QStringLiteral("cannot create the advertisement"), avahi_client_errno(client));
        groupIsEmpty = true;
    }

    // Each pair added in turn goes out in that order; a new name keeps the same text.
    StringList text;
    // Each call returns the new list head, so StringList frees the whole list on any throw below.
    for (const auto &[key, value] : _service.attributes)
        text.list = avahi_string_list_add_pair(text.list, key.toUtf8().constData(), value.toUtf8().constData());

    for (;;) {
        // Drops what an earlier registration or a refused name left in the group.
        if (!groupIsEmpty)
            avahi_entry_group_reset(_group);
        groupIsEmpty = false;
        // Set before adding, so start's loop never sees an ESTABLISHED or FAILURE left by an
        // earlier registration.
        _groupState = AVAHI_ENTRY_GROUP_UNCOMMITED;
        const int added = avahi_entry_group_add_service_strlst(
            _group, kEveryInterface, kEveryProtocol, AvahiPublishFlags(0), _name.toUtf8().constData(),
            _service.type.toUtf8().constData(), nullptr, nullptr, _service.port, text.list);
        // Another service of this daemon holds the name.
        if (added == AVAHI_ERR_COLLISION && _alternativesTaken < kMaxAlternativeNames) {
            takeAlternativeName();
            continue;
        }
        // A collision with kMaxAlternativeNames already taken also ends up here and fails as an
        // add error.
        if (added < 0)
            throwAvahiFailure(QStringLiteral("cannot add the service %1").arg(_name), added);
        break;
    }
    // A successful commit only starts probing; the outcome arrives through onGroupState.
    const int committed = avahi_entry_group_commit(_group);
    if (committed < 0)
        throwAvahiFailure(QStringLiteral("cannot register the service %1").arg(_name), committed);
    _registered = true;
}

void DnsSdBroadcast::renewRegistration()
{
    // The count exceeds the limit only after a network collision took one more name at the limit.
    if (_alternativesTaken > kMaxAlternativeNames) {
        _failure = QStringLiteral("no free name for the service %1 after %2 alternatives")
                        .arg(_service.name)
                        .arg(kMaxAlternativeNames);
    } else {
        try {
            registerService();
            return;
        } catch (const DnsSdError &error) {
            _failure = QString::fromUtf8(error.what());
        }
    }
    // Not wanted any more, so no queued collision or client change registers again; FAILURE plus
    // stateChanged wakes a waiting start().
    _wanted = false;
    freeGroup();
    _groupState = AVAHI_ENTRY_GROUP_FAILURE;
    emit registrationFailed(_failure);
    emit stateChanged();
}

QCoro::Task<void> DnsSdBroadcast::ready()
{
    if (!_advertiser)
        throw DnsSdError("the DNS-SD advertiser has been shut down");
    co_await _advertiser->runningClient();
}

QCoro::Task<void> DnsSdBroadcast::start()
{
    if (!_advertiser)
        throw DnsSdError("the DNS-SD advertiser has been shut down");
    // Guards against the broadcast being destroyed while runningClient waits.
    QPointer<DnsSdBroadcast> self(this);
    co_await _advertiser->runningClient();
    if (!self)
        throw DnsSdError("the advertisement has been dropped");

    // Each start begins again from the service's own name, with no group, no count and no failure
    // text.
    freeGroup();
    _name = _service.name;
    _alternativesTaken = 0;
    _failure.clear();
    _wanted = true;
    // Leaves the service withdrawn and not wanted, then fails with the reason.
    auto giveUp = [this](const QString &reason) {
        _wanted = false;
        freeGroup();
        throw DnsSdError(reason.toStdString());
    };
    try {
        registerService();
    } catch (const DnsSdError &error) {
        giveUp(QString::fromUtf8(error.what()));
    }

    const QDeadlineTimer deadline(kEstablishTimeout);
    // Renames after collisions move the state back to UNCOMMITED and keep this loop waiting, all
    // within the same 15-second deadline.
    while (_groupState != AVAHI_ENTRY_GROUP_ESTABLISHED) {
        if (_groupState == AVAHI_ENTRY_GROUP_FAILURE) {
            if (_failure.isEmpty()) {
                const int error = _advertiser && _advertiser->_client ? avahi_client_errno(_advertiser->_client)
                                                                         : AVAHI_ERR_DISCONNECTED;
                _failure = QStringLiteral("the service %1 was not registered: %2")
                                .arg(_name, QString::fromUtf8(avahi_strerror(error)));
            }
            giveUp(_failure);
        }
        const bool changed = co_await signalWithin(this, &DnsSdBroadcast::stateChanged, remainingTime(deadline));
        if (!self)
            throw DnsSdError("the advertisement has been dropped");
        if (!changed)
            giveUp(QStringLiteral("the service %1 was not established in time").arg(_name));
    }
}

QCoro::Task<void> DnsSdBroadcast::stop()
{
    // Cleared first, so a queued collision or client change that runs later does nothing.
    _wanted = false;
    _registered = false;
    if (!_group)
        co_return;
    AvahiEntryGroup *group = std::exchange(_group, nullptr);
    _groupState = -1;
    // _group is already null, so a failed free is reported but never tried again.
    const int freed = avahi_entry_group_free(group);
    if (freed < 0)
        throwAvahiFailure(QStringLiteral("cannot withdraw the service %1").arg(_name), freed);
}

}  // namespace platform
