#pragma once

#include "channelview.h"

#include <qcustomplot.h>

#include <memory>

// A derived channel's curve drawn from its plot store as the channel graphs
// are: only what the x range and width show. The store holds each value as
// two words; the curve is drawn from the high word, which is the value to
// about six digits.
class DerivedGraph : public QCPGraph
{
    Q_OBJECT

public:
    // The graph is added to the key axis' plot, which owns it.
    DerivedGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<const PlotStore> store);

    void setStore(std::shared_ptr<const PlotStore> store);

    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    std::shared_ptr<const PlotStore> samples;
    ChannelView view;
};
