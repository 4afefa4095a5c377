/*
 * Builds a DNS-SD advertisement from a session token and runs it through the advertiser, holding
 * one broadcast at a time. start first stops a running broadcast, creates the new one and hooks
 * its signals. It then waits for the broadcast to be ready and started, and only after that marks
 * the service running. The signal handlers check _isRunning, so they stay quiet before the first
 * success and after a stop. A failed re-announcement clears the flag. stop clears both the
 * broadcast and the flag, whether or not stopping succeeded.
 */
#include "app/core/services/mdns_service.h"

#include "app/core/services/http_server_service.h"
#include "platform/app_version.h"
#include "platform/debug_log.h"

#include <QPointer>
#include <stdexcept>

namespace {
const QString kServiceType = QStringLiteral("_morvantis._tcp");
const QString kInstancePrefix = QStringLiteral("Morvantis-");
}  // namespace

MdnsService::MdnsService(platform::DnsSdAdvertiser &advertiser) : _advertiser(advertiser) {}

platform::DnsSdService MdnsService::serviceFor(const QString &token)
{
    // The instance name carries only the token's first kTokenCharactersInName characters; a
    // shorter token is used whole. The full token travels in the "token" attribute.
    return platform::DnsSdService{
        kInstancePrefix + token.left(kTokenCharactersInName),
        kServiceType,
        HttpServerService::kPort,
        {{QStringLiteral("token"), token}, {QStringLiteral("version"), platform::AppVersion::version()}},
    };
}

QCoro::Task<void> MdnsService::start(QString token)
{
    // The advertisement this call makes. Once it is gone (a stop, a later start, or this service's own end)
    // the call only logs: the service, and what it holds now, are no longer this call's.
    QPointer<platform::DnsSdBroadcast> broadcast;
    // Tells a failure before the broadcast existed from one after it was made.
    bool created = false;
    try {
        if (_isRunning)
            co_await stop();
        _broadcast = _advertiser.createBroadcast(serviceFor(token));
        // The QPointer turns null if the broadcast is destroyed while this call is suspended, for
        // instance by a stop or a later start.
        broadcast = _broadcast.get();
        created = true;
        _followBroadcast(*broadcast);
        co_await broadcast->ready();
        // ready() can resume after the broadcast was dropped; going on would dereference a
        // destroyed object.
        if (!broadcast)
            throw platform::DnsSdError("the advertisement has been dropped");
        co_await broadcast->start();
        _isRunning = true;
        platform::debugLog(QStringLiteral("MdnsService: Successfully started mDNS broadcast for %1 on port %2")
                               .arg(kServiceType)
                               .arg(HttpServerService::kPort));
        // Reads the name from the broadcast, which may differ from the requested one after a
        // rename.
        _logAnnounced(_broadcast->name());
    } catch (const std::exception &error) {
        platform::debugLogError(QStringLiteral("MdnsService: Error starting mDNS broadcast: "), error);
        // The broadcast made here was dropped elsewhere, so _broadcast and _isRunning now belong
        // to someone else and are left alone.
        if (created && !broadcast)
            co_return;
        _isRunning = false;
        _broadcast.reset();
    }
}

void MdnsService::_followBroadcast(platform::DnsSdBroadcast &broadcast)
{
    using platform::DnsSdBroadcast;
    // Each connection uses the broadcast as context, so it ends when the broadcast is destroyed.
    // The broadcast is owned by this service, so capturing this is bounded by it.
    QObject::connect(&broadcast, &DnsSdBroadcast::nameTaken, &broadcast,
                     [](const QString &taken, const QString &alternative) {
                         platform::debugLog(
                             QStringLiteral("MdnsService: The name \"%1\" is already in use; trying \"%2\"")
                                 .arg(taken, alternative));
                     });
    // The first announcement is logged by start, after its own line.
    QObject::connect(&broadcast, &DnsSdBroadcast::established, &broadcast, [this](const QString &name) {
        // During start, _isRunning is still false, so the first establishment is not logged twice.
        if (_isRunning)
            _logAnnounced(name);
    });
    QObject::connect(&broadcast, &DnsSdBroadcast::withdrawnByDaemon, &broadcast, [this] {
        if (_isRunning)
            platform::debugLog(QStringLiteral("MdnsService: avahi-daemon went away; announcing again once it is back"));
    });
    QObject::connect(&broadcast, &DnsSdBroadcast::registrationFailed, &broadcast, [this](const QString &error) {
        if (!_isRunning)
            return;
        // The broadcast is kept; a later stop or start still releases it.
        _isRunning = false;
        platform::debugLogError(QStringLiteral("MdnsService: Error announcing again: "), error);
    });
}

void MdnsService::_logAnnounced(const QString &name)
{
    platform::debugLog(QStringLiteral("MdnsService: Announced as \"%1\"").arg(name));
}

QCoro::Task<void> MdnsService::stop()
{
    if (_broadcast) {
        try {
            // A failed stop is only logged; the state below is cleared anyway.
            co_await _broadcast->stop();
            platform::debugLog(QStringLiteral("MdnsService: Stopped mDNS broadcast"));
        } catch (const std::exception &error) {
            platform::debugLogError(QStringLiteral("MdnsService: Error stopping mDNS broadcast: "), error);
        }
    }
    _broadcast.reset();
    _isRunning = false;
}
