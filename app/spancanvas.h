#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <QtGlobal>

#include <vector>

class QPainter;

// Vertical spans of many dense curves painted into one image, column by
// column, then drawn with one call. Through QPainter each 1-pixel-wide span
// is a call with per-row work; here a span is a fill of contiguous memory.
class SpanCanvas
{
public:
    // Clears the canvas to cover `area` (in the painter's coordinates).
    void begin(const QRect& area);
    // Covers `rect` (clipped to the area) with `colour`, over what is there.
    void fill(const QRect& rect, const QColor& colour);
    // Draws what was filled since begin() at the area's place.
    void paint(QPainter* painter);

private:
    QRect area;
    QRect touched; // what fills covered since begin(): all that is cleared, copied and drawn
    // Column-major, premultiplied ARGB: column c's pixels start at c * height.
    std::vector<quint32> columns;
    QImage image;
};
