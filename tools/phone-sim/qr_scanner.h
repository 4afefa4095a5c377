#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace phone_sim {

// The contents of every QR code that zbar finds in a picture (PNG, JPEG, ...), as raw bytes, in the order
// zbar reports them. Throws when the picture cannot be read.
QList<QByteArray> scanQrCodes(const QString &imageFile);

}  // namespace phone_sim
