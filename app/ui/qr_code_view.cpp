#include "app/ui/qr_code_view.h"

#include "platform/debug_log.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace app {

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Module edges fall on whole pixels and stay sharp for a camera.
    setAntialiasing(false);
}

void QrCodeView::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    _matrix = {};
    if (!text.isEmpty()) {
        try {
            _matrix = encodeQrCode(text);
        } catch (const std::exception &error) {
            platform::debugLogError(QStringLiteral("QR code error: "), error);
        }
    }
    emit textChanged();
    update();
}

void QrCodeView::paint(QPainter *painter)
{
    const int count = _matrix.size();
    if (count == 0)
        return;
    const qreal side = std::min(width(), height()) - 2 * kMargin;
    if (side <= 0)
        return;
    const qreal module = side / count;
    // Each module spans from its rounded left edge to its neighbour's, so that no seam shows between them.
    const auto edge = [&](int index) { return kMargin + std::round(index * module); };
    painter->setPen(Qt::NoPen);
    painter->setBrush(Qt::black);
    for (int row = 0; row < count; ++row) {
        for (int column = 0; column < count; ++column) {
            if (_matrix.isDark(column, row))
                painter->drawRect(QRectF(QPointF(edge(column), edge(row)), QPointF(edge(column + 1), edge(row + 1))));
        }
    }
}

}  // namespace app
