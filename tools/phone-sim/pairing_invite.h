#pragma once

#include <QByteArray>
#include <QString>

namespace phone_sim {

// What the phone takes from the companion's pairing QR code.
struct PairingInvite {
    QString sessionId;
    QString os;
    QString osVersion;
    QString hostname;
    QString ip;
    qint64 port = 0;
};

// Reads a pairing QR payload as the phone app does: a JSON object with exactly type ("quellaborne_pair"),
// sessionId, os, osVersion, hostname, ip and port, in this order, port a whole number, the others texts.
// Throws std::runtime_error naming what is wrong.
PairingInvite readPairingInvite(const QByteArray &payload);

}  // namespace phone_sim
