/*
 * Builds a random version-4 UUID string from 16 bytes of system randomness.
 */
#include "platform/uuid.h"

#include <QRandomGenerator>
#include <array>

namespace platform {

QString uuidV4()
{
    std::array<quint8, 16> bytes{};
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // toHex gives 32 lower-case digits, split 8-4-4-4-12 into the 36-character form; the version
    // bits make the third group start with 4.
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())).toHex();
    return QString::fromLatin1(hex.left(8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20));
}

}  // namespace platform
