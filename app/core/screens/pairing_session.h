#pragma once

#include "app/core/screens/host_info.h"
#include "platform/cloud/value.h"

#include <QString>

namespace app {

inline const QString kPairingPayloadType = QStringLiteral("quellaborne_pair");
inline const QString kPairingStatusPending = QStringLiteral("pending");
inline const QString kPairingStatusAuthorized = QStringLiteral("authorized");

// The cloud document of a pairing session.
QString pairingSessionPath(const QString &sessionId);

// The QR code's text: compact JSON with type, sessionId, os, osVersion, hostname, ip and port, in this order
// (the phone reads them in order), port a number. ip is "" when the PC has no LAN address.
QString pairingQrPayload(const QString &sessionId, const HostInfo &host, const QString &ip);

// The session document as the PC writes it, pending and not yet paired.
cloud::Map pendingSessionDocument(const HostInfo &host, const QString &ip);

}  // namespace app
