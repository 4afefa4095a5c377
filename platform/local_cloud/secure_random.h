#pragma once

#include <QByteArray>
#include <QString>

namespace local_cloud {

// Bytes from the system's secure random source (OpenSSL); throws std::runtime_error when it fails.
QByteArray secureRandomBytes(int count);

// A new document id: kDocumentIdLength characters of [A-Za-z0-9], uniformly drawn from secureRandomBytes.
inline constexpr int kDocumentIdLength = 20;
QString newDocumentId();

}  // namespace local_cloud
