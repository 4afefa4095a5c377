#include "app/ui/asset_folder.h"

#include "platform/assets.h"

#include <QImageReader>
#include <QPainter>

namespace app {

QUrl AssetFolder::file(const QString &relativePath) const
{
    return QUrl::fromLocalFile(platform::assetPath(relativePath));
}

QUrl AssetFolder::icon(const QString &relativePath, const QColor &color) const
{
    // Without the '#', which a URL would take for the start of a fragment.
    const QString colour = color.name(QColor::HexArgb).mid(1);
    return QUrl(QStringLiteral("image://%1/%2/%3").arg(QLatin1String(TintedIconProvider::kName), colour, relativePath));
}

TintedIconProvider::TintedIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TintedIconProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // The first slash ends the colour, so any slashes inside the path are kept.
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    const QColor color(QLatin1Char('#') + id.left(slash));
    QImageReader reader(platform::assetPath(id.mid(slash + 1)));
    if (requestedSize.isValid())
        reader.setScaledSize(requestedSize);
    QImage image = reader.read();
    // A file that cannot be read, or a colour that does not parse, gives a null image.
    if (image.isNull() || !color.isValid())
        return {};
    // Premultiplied ARGB gives the painter the alpha channel that the composition below works on.
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // SourceIn keeps each pixel's alpha and replaces its colour, so the shape and its soft edges
    // survive the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    // Reports the size that was actually drawn, which is the requested size when one was given.
    if (size)
        *size = image.size();
    return image;
}

}  // namespace app
