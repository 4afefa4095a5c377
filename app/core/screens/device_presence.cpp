/*
 * Builds the field maps the PC merges into its device document and writes them without anyone
 * waiting on the result. Every map except the sighting one carries a status with a server-set
 * lastSeen; the sighting one only refreshes lastSeen and the hostname. DisconnectRule reads
 * successive snapshots of that document and keeps one flag. The first "paired" or "online" sets
 * the flag, and it decides whether a deletion or a "disconnected" ends the pairing.
 */
#include "app/core/screens/device_presence.h"

#include "app/core/app_context.h"
#include "platform/cloud/cloud_app.h"
#include "platform/debug_log.h"

namespace app::device_presence {

namespace {
const QString kStatusField = QStringLiteral("status");
const QString kLastSeenField = QStringLiteral("lastSeen");
const QString kHostnameField = QStringLiteral("hostname");

cloud::Map statusFields(const QString &status)
{
    cloud::Map fields;
    fields.insert(kStatusField, status);
    // The time is filled in by the server when the write lands, not taken from this PC's clock.
    fields.insert(kLastSeenField, cloud::ServerTimestamp{});
    return fields;
}
}  // namespace

QString documentPath(const QString &uid) { return QStringLiteral("users/%1/devices/desktop").arg(uid); }

cloud::Map pairedFields(const QString &hostname)
{
    cloud::Map fields = statusFields(kStatusPaired);
    fields.insert(kHostnameField, hostname);
    return fields;
}

cloud::Map sightingFields(const QString &hostname)
{
    cloud::Map fields;
    // There is no status field here, so merging this map leaves whatever status the document
    // already holds.
    fields.insert(kLastSeenField, cloud::ServerTimestamp{});
    fields.insert(kHostnameField, hostname);
    return fields;
}

cloud::Map onlineFields(const QString &hostname)
{
    cloud::Map fields = statusFields(kStatusOnline);
    fields.insert(kHostnameField, hostname);
    return fields;
}

cloud::Map heartbeatFields() { return statusFields(kStatusOnline); }

cloud::Map offlineFields() { return statusFields(kStatusOffline); }

QCoro::Task<void> merge(AppContext &app, QString uid, cloud::Map fields, std::optional<QString> failureLabel)
{
    try {
        const QString path = documentPath(uid);
        // Merge mode keeps every field the map does not name, so a heartbeat, which carries no
        // hostname, leaves the stored hostname in place.
        auto write = app.cloudApp().database().setDocument(path, fields, cloud::WriteMode::Merge);
        co_await write;
    } catch (const std::exception &error) {
        // Without a label the error is swallowed, so the task never ends in an exception.
        if (failureLabel)
            platform::debugLogError(*failureLabel, error);
    }
}

bool DisconnectRule::endsPairing(const cloud::DocumentSnapshot &state)
{
    // A missing document ends the pairing only if an active status was seen earlier.
    if (!state.exists)
        return _seenActive;
    const cloud::Value &status = state.fields.value(kStatusField);
    // A status that is absent or not text neither ends the pairing nor counts as active.
    if (!status.isString())
        return false;
    if (status.toString() == kStatusPaired || status.toString() == kStatusOnline) {
        _seenActive = true;
        return false;
    }
    // Any other text, such as "offline", leaves the flag as it is and returns false.
    return status.toString() == kStatusDisconnected && _seenActive;
}

}  // namespace app::device_presence
