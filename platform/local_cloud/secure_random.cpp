/*
 * Supplies OpenSSL random bytes and turns them into document ids by rejection sampling over a
 * 62-character alphabet.
 */
#include "platform/local_cloud/secure_random.h"

#include <openssl/rand.h>
#include <stdexcept>

namespace local_cloud {

namespace {
constexpr char kIdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Gives 62 characters, since sizeof counts the terminating NUL. 256 % 62 is 8, so bytes 248 to 255
// are rejected and each character gets exactly 4 of the remaining byte values.
constexpr int kAlphabetSize = sizeof(kIdAlphabet) - 1;
// Bytes at or above this value are drawn again, so that every character is equally likely.
constexpr int kUnbiasedLimit = 256 - 256 % kAlphabetSize;
}  // namespace

QByteArray secureRandomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // RAND_bytes is skipped for a zero count, which returns an empty array.
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), count) != 1)
        throw std::runtime_error("the secure random source failed");
    return bytes;
}

QString newDocumentId()
{
    QString id;
    id.reserve(kDocumentIdLength);
    while (id.size() < kDocumentIdLength) {
        // Each round draws 40 bytes, twice the id length; the outer loop draws another batch when
        // rejected bytes leave the id short.
        for (const char c : secureRandomBytes(kDocumentIdLength * 2)) {
            const int byte = static_cast<unsigned char>(c);
            if (byte >= kUnbiasedLimit)
                continue;
            id.append(QLatin1Char(kIdAlphabet[byte % kAlphabetSize]));
            if (id.size() == kDocumentIdLength)
                break;
        }
    }
    return id;
}

}  // namespace local_cloud
