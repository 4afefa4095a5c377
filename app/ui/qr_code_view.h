#pragma once

#include "app/core/screens/qr_matrix.h"

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>
#include <QString>

namespace app {

// A QR code of a text: square black modules on a transparent background, inside a quiet margin.
class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // Modules per side of the drawn symbol; 0 while there is none.
    Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)
public:
    static constexpr qreal kMargin = 10;

    explicit QrCodeView(QQuickItem *parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString &text);
    int moduleCount() const { return _matrix.size(); }

    void paint(QPainter *painter) override;

signals:
    void textChanged();

private:
    QString _text;
    QrMatrix _matrix;
};

}  // namespace app
