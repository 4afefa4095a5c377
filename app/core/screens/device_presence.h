#pragma once

#include "platform/cloud/cloud_database.h"

#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace app {

class AppContext;

// The PC's presence document in the paired account, users/{uid}/devices/desktop, which the phone app
// watches and through which it can end the pairing. The PC only ever merges into it.
namespace device_presence {

inline const QString kStatusPaired = QStringLiteral("paired");
inline const QString kStatusOnline = QStringLiteral("online");
inline const QString kStatusOffline = QStringLiteral("offline");
inline const QString kStatusDisconnected = QStringLiteral("disconnected");

QString documentPath(const QString &uid);

// What a pairing writes once it took effect.
cloud::Map pairedFields(const QString &hostname);
// What the dashboard writes when it starts, on each heartbeat, and when it is torn down.
cloud::Map onlineFields(const QString &hostname);
// What the dashboard writes when it starts right after this PC's pairing marked the document "paired": no status,
// so that a "disconnected" the phone wrote since stays.
cloud::Map sightingFields(const QString &hostname);
cloud::Map heartbeatFields();
cloud::Map offlineFields();

// Merges fields into the device document of uid; nobody awaits it. A failure is written to the debug output
// after failureLabel when one is given, else dropped.
QCoro::Task<void> merge(AppContext &app, QString uid, cloud::Map fields,
                        std::optional<QString> failureLabel = std::nullopt);

// Follows the states of the device document that one presence sees, and tells when the phone has ended
// the pairing: the document is deleted, or says "disconnected", after it has once said "paired" or
// "online". Before that, neither counts: it may be a leftover of an earlier pairing.
class DisconnectRule {
public:
    // seenActive: the pairing's own "paired" landed before the phone could answer it.
    explicit DisconnectRule(bool seenActive = false) : _seenActive(seenActive) {}
    bool endsPairing(const cloud::DocumentSnapshot &state);

private:
    bool _seenActive;
};

}  // namespace device_presence

}  // namespace app
