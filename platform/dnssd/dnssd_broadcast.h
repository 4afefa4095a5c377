#pragma once

#include "platform/dnssd/dnssd_service.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

struct AvahiEntryGroup;

namespace platform {

class DnsSdAdvertiser;

// One advertisement of a service. Once started it stays announced until it is stopped: a name that another
// service holds is replaced by Avahi's alternative ("Name #2"), and the registration is made again whenever
// the daemon comes back after a restart. Dropping it withdraws the service from the network.
class DnsSdBroadcast : public QObject {
    Q_OBJECT
public:
    // How many alternatives of a taken name are tried before the registration gives up.
    static constexpr int kMaxAlternativeNames = 20;

    ~DnsSdBroadcast() override;

    const DnsSdService &service() const { return _service; }
    // The name the service is registered under: its own, or the alternative that a clash made it take.
    QString name() const { return _name; }

    // Waits until the daemon accepts registrations; fails at once when no daemon runs.
    QCoro::Task<void> ready();
    // Registers the service and waits until the network has accepted a name for it.
    QCoro::Task<void> start();
    // Withdraws the service.
    QCoro::Task<void> stop();

signals:
    void stateChanged();
    // The network accepted the service under this name.
    void established(const QString &name);
    // Another service holds the name; the registration goes on under the alternative.
    void nameTaken(const QString &taken, const QString &alternative);
    // The daemon went away and took the registration with it; it is made again once the daemon is back.
    void withdrawnByDaemon();
    // Registering again on its own (after a clash or the daemon's return) failed; the service stays withdrawn.
    void registrationFailed(const QString &error);

private:
    friend class DnsSdAdvertiser;
    DnsSdBroadcast(DnsSdAdvertiser *advertiser, DnsSdService service);

    static void onGroupState(AvahiEntryGroup *group, int state, void *self);
    // Adds the service to the entry group under the current name and commits it. Throws DnsSdError.
    void registerService();
    // Registers again after something took the registration away, as long as the service is wanted.
    void renewRegistration();
    void takeAlternativeName();
    void onDaemonLost();
    void onClientStateChanged();
    void forgetGroup();
    void freeGroup();

    QPointer<DnsSdAdvertiser> _advertiser;
    DnsSdService _service;
    QString _name;
    AvahiEntryGroup *_group = nullptr;
    int _groupState = -1;
    // Started and not stopped since: registrations lost on the way are made again.
    bool _wanted = false;
    // The service is committed to the daemon under _name.
    bool _registered = false;
    // Alternatives of the service's own name taken since the start.
    int _alternativesTaken = 0;
    // Why the last registration failed.
    QString _failure;
};

}  // namespace platform
