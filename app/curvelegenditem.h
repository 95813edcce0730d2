#pragma once

#include <qcustomplot.h>

// A legend entry for a graph under a text of its own: the channel panel's
// current label, which may differ from the graph's name.
class CurveLegendItem : public QCPAbstractLegendItem
{
    Q_OBJECT
public:
    CurveLegendItem(QCPLegend* parent, QCPGraph* graph, const QString& text);

    QCPGraph* graph() const { return curve; }
    QString text() const { return label; }

protected:
    void draw(QCPPainter* painter) override;
    QSize minimumOuterSizeHint() const override;

private:
    QCPGraph* curve;
    QString label;
};
