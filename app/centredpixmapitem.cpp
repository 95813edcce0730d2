/*
 * Fits the pixmap into the rectangle between the item's two corners and paints it centred there.
 */
#include "centredpixmapitem.h"

CentredPixmapItem::CentredPixmapItem(QCustomPlot* parentPlot) : QCPItemPixmap(parentPlot) {}

QRect CentredPixmapItem::drawnRect() const
{
    // Normalized, so the corners may be given in either order.
    const QRectF box = QRectF(topLeft->pixelPosition(), bottomRight->pixelPosition()).normalized();
    if (pixmap().isNull() || box.isEmpty())
        return QRect();
    const QSize size = scaled() ? pixmap().size().scaled(box.size().toSize(), aspectRatioMode())
                                : pixmap().size();
    // A 200x100 pixmap kept in proportion in a 100x100 box becomes 100x50 and starts 25 pixels
    // down.
    const QPointF origin = box.center() - QPointF(size.width() / 2.0, size.height() / 2.0);
    return QRect(origin.toPoint(), size);
}

void CentredPixmapItem::draw(QCPPainter* painter)
{
    const QRect target = drawnRect();
    if (target.isEmpty())
        return;
    if (scaledCache.size() != target.size())
        scaledCache = pixmap().scaled(target.size(), Qt::IgnoreAspectRatio, transformationMode());
    painter->drawPixmap(target.topLeft(), scaledCache);
}
