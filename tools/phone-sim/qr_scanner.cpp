/*
 * Finds QR codes in a picture file with the zbar library. The picture is loaded with QImage,
 * turned into packed 8-bit grey pixels and handed to a zbar image scanner configured for QR codes
 * alone; the decoded symbols are copied out as byte arrays before the zbar objects are destroyed.
 */
#include "qr_scanner.h"

#include <QImage>
#include <memory>
#include <stdexcept>

#include <zbar.h>

namespace phone_sim {

namespace {

// zbar.h puts its C interface into this namespace when compiled as C++.
using namespace zbar;

struct DestroyScanner {
    void operator()(zbar_image_scanner_t *scanner) const { zbar_image_scanner_destroy(scanner); }
};
struct DestroyImage {
    void operator()(zbar_image_t *image) const { zbar_image_destroy(image); }
};

// zbar reads 8-bit grey pixels, rows without padding.
QByteArray greyPixels(const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    pixels.reserve(qsizetype(grey.width()) * grey.height());
    // QImage pads each scan line to a multiple of four bytes, so rows are copied one by one; a
    // 101-pixel-wide picture has 104-byte lines, of which 101 bytes are kept.
    for (int row = 0; row < grey.height(); ++row)
        pixels.append(reinterpret_cast<const char *>(grey.constScanLine(row)), grey.width());
    return pixels;
}

}  // namespace

QList<QByteArray> scanQrCodes(const QString &imageFile)
{
    const QImage picture(imageFile);
    if (picture.isNull())
        throw std::runtime_error(("cannot read the picture " + imageFile).toStdString());
    const QByteArray pixels = greyPixels(picture);

    std::unique_ptr<zbar_image_scanner_t, DestroyScanner> scanner(zbar_image_scanner_create());
    // Every symbology is switched off, then QR alone is switched back on.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    // The bytes as the code holds them: the phone decodes them as UTF-8 itself.
    zbar_image_scanner_set_config(scanner.get(), ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);

    // Declared after pixels, so it is destroyed first; zbar reads the pixels in place, and the
    // null cleanup handler means it never frees them.
    std::unique_ptr<zbar_image_t, DestroyImage> image(zbar_image_create());
    zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image.get(), unsigned(picture.width()), unsigned(picture.height()));
    zbar_image_set_data(image.get(), pixels.constData(), unsigned(pixels.size()), nullptr);
    // A negative result is a zbar failure; finding nothing returns 0 and yields an empty list.
    if (zbar_scan_image(scanner.get(), image.get()) < 0)
        throw std::runtime_error("zbar could not scan the picture");

    QList<QByteArray> contents;
    for (const zbar_symbol_t *symbol = zbar_image_first_symbol(image.get()); symbol;
         symbol = zbar_symbol_next(symbol)) {
        // Symbol data belongs to the image, so it is copied out before the image is destroyed.
        if (zbar_symbol_get_type(symbol) == ZBAR_QRCODE)
            contents.append(QByteArray(zbar_symbol_get_data(symbol), qsizetype(zbar_symbol_get_data_length(symbol))));
    }
    return contents;
}

}  // namespace phone_sim
