#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace app {

// A picture from a file, scaled to cover the item and drawn with rounded corners.
class RoundedImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
public:
    explicit RoundedImage(QQuickItem *parent = nullptr);

    QString source() const { return _source; }
    void setSource(const QString &source);
    qreal radius() const { return _radius; }
    void setRadius(qreal radius);

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();
    void radiusChanged();

private:
    QString _source;
    QImage _image;
    qreal _radius = 0;
};

}  // namespace app
