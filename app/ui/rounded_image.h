#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace app {

// A picture from a file, scaled to cover the item and drawn with rounded corners. The file is decoded off the
// event loop and only as large as the item shows it: a phone's photo picked as a thumbnail costs a thumbnail.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QString source() const { return _source; }
    void setSource(const QString &source);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);
    // The decoded picture; null until the file has been decoded, or when it cannot be.
    const QImage &picture() const { return _image; }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void radiusChanged();
    void pictureChanged();

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    // Decodes the source for the item's size in device pixels, unless that is what the last decode was for.
    void decode();

    QString _source;
    QImage _image;
    QSize _decodedFor;
    quint64 _decodes = 0;  // a decode applies its picture only while it is the latest
    qreal _radius = 0;
};

}  // namespace app
