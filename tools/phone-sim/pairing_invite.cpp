/*
 * Checks a scanned pairing payload strictly and copies its fields into a PairingInvite. The
 * payload is parsed into an ordered JSON object, so its members keep the order they had in the
 * text; their names joined with commas must equal kKeys joined the same way, which rejects a
 * missing, extra or reordered key in one test. Only after that are the types checked and the
 * fields read.
 */
#include "pairing_invite.h"

#include "platform/local_cloud/document_path.h"

#include <array>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace phone_sim {

namespace {

using json = nlohmann::ordered_json;

constexpr char kPairingType[] = "quellaborne_pair";
constexpr std::array<const char *, 7> kKeys{"type", "sessionId", "os", "osVersion", "hostname", "ip", "port"};

// Every rejection shares this prefix, so the scan command's error says both that the code was
// refused and why.
[[noreturn]] void reject(const std::string &why) { throw std::runtime_error("not a pairing QR code: " + why); }

QString text(const json &payload, const char *key)
{
    // at cannot throw here, because the key check already proved every key present.
    const json &value = payload.at(key);
    if (!value.is_string())
        reject(std::string(key) + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

}  // namespace

PairingInvite readPairingInvite(const QByteArray &payload)
{
    const json parsed = json::parse(payload.constBegin(), payload.constEnd(), nullptr, /*allow_exceptions=*/false);
    if (!parsed.is_object())
        reject("the text is not a JSON object");

    std::string keys;
    for (const auto &member : parsed.items())
        keys += (keys.empty() ? "" : ",") + member.key();
    std::string expected;
    for (const char *key : kKeys)
        expected += (expected.empty() ? "" : ",") + std::string(key);
    // Example: a payload listing sessionId before type fails here even though every key is
    // present.
    if (keys != expected)
        reject("the keys are " + keys + ", expected " + expected);

    if (text(parsed, "type") != QLatin1String(kPairingType))
        reject("type is not " + std::string(kPairingType));
    const json &port = parsed.at("port");
    if (!port.is_number_integer())
        reject("port is not a whole number");

    PairingInvite invite;
    invite.sessionId = text(parsed, "sessionId");
    // The session id goes on to the cloud as a document id, so it must pass
    // local_cloud::isValidSegment first.
    if (!local_cloud::isValidSegment(invite.sessionId))
        reject("sessionId is not a usable document id");
    invite.os = text(parsed, "os");
    invite.osVersion = text(parsed, "osVersion");
    invite.hostname = text(parsed, "hostname");
    invite.ip = text(parsed, "ip");
    invite.port = port.get<qint64>();
    return invite;
}

}  // namespace phone_sim
