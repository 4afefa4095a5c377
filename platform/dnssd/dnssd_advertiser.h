#pragma once

#include "platform/dnssd/dnssd_broadcast.h"
#include "platform/dnssd/dnssd_service.h"

#include <QObject>
#include <memory>

#include <qcoro/qcorotask.h>

struct AvahiClient;

namespace platform {

class AvahiQtPoll;

// Advertises services through the system's avahi-daemon, driven from the Qt event loop. The connection to the
// daemon outlives the daemon: when it goes away, a new connection waits for it to come back.
class DnsSdAdvertiser : public QObject {
    Q_OBJECT
public:
    explicit DnsSdAdvertiser(QObject *parent = nullptr);
    ~DnsSdAdvertiser() override;

    std::unique_ptr<DnsSdBroadcast> createBroadcast(DnsSdService service);

signals:
    void clientStateChanged();
    // The connection to the daemon failed, mostly because the daemon left: the registrations made through it
    // are gone.
    void daemonLost();
    // The daemon connection is about to go; entry groups made on it go with it.
    void clientReleasing();

private:
    friend class DnsSdBroadcast;

    // The connection once the daemon accepts registrations. Throws DnsSdError when no daemon runs or it does not
    // become ready in time.
    QCoro::Task<AvahiClient *> runningClient();
    // The connection when it accepts registrations right now, else null.
    AvahiClient *clientIfRunning() const;
    int clientState() const { return _clientState; }
    void connectClient();
    void reconnect();
    void releaseClient();
    static void onClientState(AvahiClient *client, int state, void *self);

    std::unique_ptr<AvahiQtPoll> _poll;
    AvahiClient *_client = nullptr;
    int _clientState = -1;
};

}  // namespace platform
