#pragma once

#include "app/core/services/registered_instance.h"
#include "platform/dnssd/dnssd_advertiser.h"

#include <QString>
#include <memory>

#include <qcoro/qcorotask.h>

// Announces the LAN upload server, on its fixed port, by DNS-SD, one advertisement at a time. No failure
// reaches a caller: it is written to the debug output and leaves the service not running. A running
// announcement renames itself when its name is taken and returns after a restart of the daemon; each turn
// is written to the debug output.
class MdnsService : public RegisteredInstance<MdnsService> {
public:
    static constexpr qsizetype kTokenCharactersInName = 8;

    explicit MdnsService(platform::DnsSdAdvertiser &advertiser);

    // Stops a running advertisement first.
    QCoro::Task<void> start(QString token);
    QCoro::Task<void> stop();

    bool isRunning() const { return _isRunning; }

    // The advertisement for a token: its instance name, type, port and text attributes.
    static platform::DnsSdService serviceFor(const QString &token);

private:
    void _followBroadcast(platform::DnsSdBroadcast &broadcast);
    static void _logAnnounced(const QString &name);

    platform::DnsSdAdvertiser &_advertiser;
    std::unique_ptr<platform::DnsSdBroadcast> _broadcast;
    bool _isRunning = false;
};
