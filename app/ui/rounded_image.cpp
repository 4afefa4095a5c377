#include "app/ui/rounded_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace app {

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QString &source)
{
    if (source == _source)
        return;
    _source = source;
    const QUrl url(source);
    _image = QImage(url.isLocalFile() ? url.toLocalFile() : source);
    emit sourceChanged();
    update();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    const QRectF target = boundingRect();
    // Cover: the picture fills the item, its overflow cut off evenly.
    const QSizeF scaled = QSizeF(_image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF drawn(target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2,
                       scaled.width(), scaled.height());
    QPainterPath clip;
    clip.addRoundedRect(target, _radius, _radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(drawn, _image);
}

}  // namespace app
