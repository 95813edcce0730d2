#pragma once

#include <qcustomplot.h>

// A pixmap item that, when scaled keeping its aspect ratio, sits in the
// middle of its rectangle rather than in its top-left corner (the library
// version in use has no setCenter).
class CentredPixmapItem : public QCPItemPixmap
{
    Q_OBJECT
public:
    explicit CentredPixmapItem(QCustomPlot* parentPlot);

    // Where the pixmap is drawn, in pixels, for the item's current corners.
    QRect drawnRect() const;

protected:
    void draw(QCPPainter* painter) override;

private:
    QPixmap scaledCache;
};
