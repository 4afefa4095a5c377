/*
 * Decodes a picture file on a worker thread at the item's size in device pixels and paints it so
 * that it covers the item, inside a rounded clip. Changes of source, size, scene and pixel ratio
 * all go through decode, which skips a size it has already decoded for. Each decode carries a
 * sequence number, so only the newest result replaces the picture.
 */
#include "app/ui/rounded_image.h"

#include <QFutureWatcher>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QUrl>
#include <QtConcurrent>
#include <cmath>

namespace app {

namespace {

// The picture at the smallest size that still covers `target`; never larger than the file's own size.
QImage decodeCovering(const QString &path, QSize target)
{
    QImageReader reader(path);
    const QSize full = reader.size();
    if (full.isValid()) {
        // For example, a 4000×3000 file and a 200×200 target give 266×200, which is narrower than
        // the file, so the reader decodes at that size. A file smaller than the target is read at
        // its own size, and so is one whose size the reader cannot tell.
        const QSize covering = full.scaled(target, Qt::KeepAspectRatioByExpanding);
        if (covering.width() < full.width())
            reader.setScaledSize(covering);
    }
    return reader.read();
}

}  // namespace

RoundedImage::RoundedImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void RoundedImage::setSource(const QString &source)
{
    if (source == _source)
        return;
    _source = source;
    // Clearing the remembered size makes decode run for the new file even when the size is
    // unchanged.
    _decodedFor = {};
    emit sourceChanged();
    decode();
}

void RoundedImage::setRadius(qreal radius)
{
    if (qFuzzyCompare(radius, _radius))
        return;
    _radius = radius;
    emit radiusChanged();
    update();
}

void RoundedImage::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        decode();
}

void RoundedImage::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        decode();
}

void RoundedImage::decode()
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // Rounding up keeps the picture covering the item; for example, a width of 100.4 at ratio 2
    // gives 201.
    const QSize target(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (_source.isEmpty() || target.isEmpty() || target == _decodedFor)
        return;
    _decodedFor = target;
    // Incrementing before the work starts makes any decode still running stale.
    const quint64 decodeNumber = ++_decodes;
    const QUrl url(_source);
    const QString path = url.isLocalFile() ? url.toLocalFile() : _source;
    // A child of the item: gone with it, and its picture with it.
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, decodeNumber] {
        watcher->deleteLater();
        // A stale result is dropped, but its watcher is still deleted.
        if (decodeNumber != _decodes)
            return;
        _image = watcher->result();
        emit pictureChanged();
        update();
    });
    watcher->setFuture(QtConcurrent::run(decodeCovering, path, target));
}

void RoundedImage::paint(QPainter *painter)
{
    if (_image.isNull())
        return;
    const QRectF target = boundingRect();
    // Cover: the picture fills the item, its overflow cut off evenly.
    const QSizeF scaled = QSizeF(_image.size()).scaled(target.size(), Qt::KeepAspectRatioByExpanding);
    // Centring splits the overflow equally between the two sides.
    const QRectF drawn(target.center().x() - scaled.width() / 2, target.center().y() - scaled.height() / 2,
                       scaled.width(), scaled.height());
    QPainterPath clip;
    clip.addRoundedRect(target, _radius, _radius);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setClipPath(clip);
    painter->drawImage(drawn, _image);
}

}  // namespace app
