/*
 * Collects filled rectangles in a pixel buffer and draws them as one image. Calls go begin, then
 * fill any number of times, then paint. The buffer is stored column by column, so a tall thin span
 * is one contiguous run; paint turns it into rows. The touched rectangle bounds what was filled,
 * and limits both the next clearing and the copying.
 */
#include "spancanvas.h"

#include <QPainter>

#include <algorithm>

namespace {

quint32 over(quint32 source, quint32 target)
{
    const quint32 keep = 255 - qAlpha(source);
    // Rounds to nearest. Half-transparent white, 128 in each byte, over opaque white gives 128 +
    // 127 = 255; premultiplied input can't carry into the next byte.
    const auto blend = [keep](quint32 s, quint32 t) { return s + (t * keep + 127) / 255; };
    return blend(source >> 24, target >> 24) << 24 | blend(source >> 16 & 0xff, target >> 16 & 0xff) << 16
           | blend(source >> 8 & 0xff, target >> 8 & 0xff) << 8 | blend(source & 0xff, target & 0xff);
}

} // namespace

void SpanCanvas::begin(const QRect& where)
{
    const std::size_t size = std::size_t(std::max(0, where.width())) * std::size_t(std::max(0, where.height()));
    if (where.size() != area.size() || columns.size() != size) {
        columns.assign(size, 0);
    } else if (!touched.isEmpty()) {
        const std::size_t height = std::size_t(area.height());
        // Offsets here still refer to the old area, so it is replaced only afterwards.
        for (int x = touched.left(); x <= touched.right(); ++x) {
            quint32* column = columns.data() + std::size_t(x - area.left()) * height;
            std::fill(column + (touched.top() - area.top()), column + (touched.bottom() - area.top()) + 1, 0u);
        }
    }
    area = where;
    touched = QRect();
}

void SpanCanvas::fill(const QRect& rect, const QColor& colour)
{
    const QRect r = rect.intersected(area);
    if (r.isEmpty())
        return;
    touched = touched.united(r);
    const quint32 pixel = qPremultiply(colour.rgba());
    const bool opaque = qAlpha(pixel) == 255;
    const std::size_t height = std::size_t(area.height());
    for (int x = r.left(); x <= r.right(); ++x) {
        quint32* column = columns.data() + std::size_t(x - area.left()) * height;
        quint32* from = column + (r.top() - area.top());
        quint32* to = column + (r.bottom() - area.top()) + 1;
        if (opaque)
            std::fill(from, to, pixel);
        else
            std::transform(from, to, from, [pixel](quint32 t) { return over(pixel, t); });
    }
}

void SpanCanvas::paint(QPainter* painter)
{
    if (touched.isEmpty())
        return;
    // Allocated at full area size, so growing spans don't reallocate each time.
    if (image.width() < touched.width() || image.height() < touched.height())
        image = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    // Out of memory Qt hands back a null image rather than throwing.
    if (image.isNull())
        return;
    const std::size_t height = std::size_t(area.height());
    const int x0 = touched.left() - area.left();
    const int y0 = touched.top() - area.top();
    for (int y = 0; y < touched.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // The touched corner lands at the image's 0,0; stepping by height moves one column right.
        const quint32* source = columns.data() + std::size_t(y0 + y) + std::size_t(x0) * height;
        for (int x = 0; x < touched.width(); ++x)
            line[x] = source[std::size_t(x) * height];
    }
    painter->drawImage(touched.topLeft(), image, QRect(QPoint(0, 0), touched.size()));
}
