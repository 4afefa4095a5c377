#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <stdexcept>
#include <utility>

#include <qcoro/qcorotask.h>

struct AvahiClient;
struct AvahiEntryGroup;

namespace platform {

class AvahiQtPoll;
class DnsSdAdvertiser;

// A failure of the DNS-SD advertiser; the text is the daemon's.
class DnsSdError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What one advertisement announces. The text attributes go out in this order.
struct DnsSdService {
    QString name;
    QString type;
    quint16 port = 0;
    QList<std::pair<QString, QString>> attributes;
};

// One advertisement of a service. Dropping it withdraws the service from the network.
class DnsSdBroadcast : public QObject {
    Q_OBJECT
public:
    ~DnsSdBroadcast() override;

    const DnsSdService &service() const { return m_service; }

    // Waits until the daemon accepts registrations.
    QCoro::Task<void> ready();
    // Registers the service and waits until the network has accepted its name.
    QCoro::Task<void> start();
    // Withdraws the service.
    QCoro::Task<void> stop();

signals:
    void stateChanged();

private:
    friend class DnsSdAdvertiser;
    DnsSdBroadcast(DnsSdAdvertiser *advertiser, DnsSdService service);

    static void onGroupState(AvahiEntryGroup *group, int state, void *self);
    void forgetGroup();

    QPointer<DnsSdAdvertiser> m_advertiser;
    DnsSdService m_service;
    AvahiEntryGroup *m_group = nullptr;
    int m_groupState = -1;
};

// Advertises services through the system's avahi-daemon, driven from the Qt event loop.
class DnsSdAdvertiser : public QObject {
    Q_OBJECT
public:
    explicit DnsSdAdvertiser(QObject *parent = nullptr);
    ~DnsSdAdvertiser() override;

    std::unique_ptr<DnsSdBroadcast> createBroadcast(DnsSdService service);

signals:
    void clientStateChanged();
    // The daemon connection is about to go; entry groups made on it go with it.
    void clientReleasing();

private:
    friend class DnsSdBroadcast;

    // The connection to the daemon, made anew when the last one failed. Throws DnsSdError when no daemon runs.
    QCoro::Task<AvahiClient *> runningClient();
    void releaseClient();
    static void onClientState(AvahiClient *client, int state, void *self);

    std::unique_ptr<AvahiQtPoll> m_poll;
    AvahiClient *m_client = nullptr;
    int m_clientState = -1;
};

}  // namespace platform
