/*
 * Builds, from a session id, the host info and a LAN address, the cloud path of a pairing session,
 * the QR payload text and the pending document. The payload and the document carry the same host
 * fields, ip and server port.
 */
#include "app/core/screens/pairing_session.h"

#include "app/core/services/http_server_service.h"

#include <nlohmann/json.hpp>

namespace app {

QString pairingSessionPath(const QString &sessionId) { return QStringLiteral("pairing_sessions/") + sessionId; }

QString pairingQrPayload(const QString &sessionId, const HostInfo &host, const QString &ip)
{
    // ordered_json keeps insertion order, which fixes the key order the payload needs.
    nlohmann::ordered_json payload;
    payload["type"] = kPairingPayloadType.toStdString();
    payload["sessionId"] = sessionId.toStdString();
    payload["os"] = host.os.toStdString();
    payload["osVersion"] = host.osVersion.toStdString();
    payload["hostname"] = host.hostname.toStdString();
    payload["ip"] = ip.toStdString();
    payload["port"] = HttpServerService::kPort;
    // dump() with no indent gives compact JSON, and port stays a JSON number.
    return QString::fromStdString(payload.dump());
}

cloud::Map pendingSessionDocument(const HostInfo &host, const QString &ip)
{
    // The document starts pending with paired false; the screen's poll waits for either marker to
    // change. created_at is a server timestamp, and the port is widened to qint64.
    return cloud::Map{
        {QStringLiteral("status"), kPairingStatusPending},
        {QStringLiteral("created_at"), cloud::ServerTimestamp{}},
        {QStringLiteral("paired"), false},
        {QStringLiteral("os"), host.os},
        {QStringLiteral("osVersion"), host.osVersion},
        {QStringLiteral("hostname"), host.hostname},
        {QStringLiteral("ip"), ip},
        {QStringLiteral("port"), qint64(HttpServerService::kPort)},
    };
}

}  // namespace app
