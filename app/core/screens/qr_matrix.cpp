/*
 * Turns text into a QrMatrix through libqrencode: the UTF-8 bytes are encoded in 8-bit mode, and
 * the low bit of each output byte is copied into a row-major bool vector. The QRcode is freed by a
 * unique_ptr deleter. The constructor rejects a vector whose length is not size times size.
 */
#include "app/core/screens/qr_matrix.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include <qrencode.h>

namespace app {

namespace {

// Version 0 lets the library pick the smallest version that fits.
constexpr int kAutomaticVersion = 0;
constexpr int kCaseSensitive = 1;
// libqrencode marks a dark module in the lowest bit of its byte.
constexpr unsigned char kDarkBit = 0x01;

struct FreeQrCode {
    // The deleter also frees the code when the vector allocation throws.
    void operator()(QRcode *code) const { QRcode_free(code); }
};

}  // namespace

QrMatrix::QrMatrix(int size, std::vector<bool> darkModules) : _size(size), _dark(std::move(darkModules))
{
    // Example: size 21 needs 441 entries; the product is formed in std::size_t, so a large int
    // cannot overflow it.
    if (_size < 0 || _dark.size() != std::size_t(_size) * std::size_t(_size))
        throw std::invalid_argument("a QR matrix needs size * size modules");
}

QrMatrix encodeQrCode(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    // errno is cleared first, so the message reflects this call's failure.
    errno = 0;
    std::unique_ptr<QRcode, FreeQrCode> code(
        QRcode_encodeString(utf8.constData(), kAutomaticVersion, QR_ECLEVEL_L, QR_MODE_8, kCaseSensitive));
    if (!code)
        throw std::runtime_error(std::string("QR encoding failed: ") + std::strerror(errno));
    const int size = code->width;
    std::vector<bool> dark(std::size_t(size) * std::size_t(size));
    // The data holds width times width bytes row by row; with width 21, index 22 is row 1, column
    // 1.
    for (std::size_t i = 0; i < dark.size(); ++i)
        dark[i] = (code->data[i] & kDarkBit) != 0;
    return QrMatrix(size, std::move(dark));
}

}  // namespace app
