#pragma once

#include "channelview.h"
#include "spancanvas.h"

#include <qcustomplot.h>

#include <functional>
#include <memory>

// A channel graph drawn from the plot store: before each draw it takes from
// the store only what the current x range and plot width show, so a replot
// costs about the pixels, however long the run. Everything else (pen,
// visibility, selection, interactions) is the plain graph's.
class StoreGraph : public QCPGraph
{
    Q_OBJECT

public:
    // The graph is added to the key axis' plot, which owns it.
    StoreGraph(QCPAxis* keyAxis, QCPAxis* valueAxis, std::shared_ptr<const PlotStore> store, int channel);

    const PlotStore& store() const { return *samples; }
    int channel() const { return channelIndex; }

    // From the store, so rescaling fits all samples, not only those drawn.
    QCPRange getKeyRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth) const override;
    QCPRange getValueRange(bool& foundRange, QCP::SignDomain inSignDomain = QCP::sdBoth,
                           const QCPRange& inKeyRange = QCPRange()) const override;

protected:
    void draw(QCPPainter* painter) override;

private:
    void takeView();
    // Whether this graph's style lets it be drawn as column spans at all.
    bool drawableAsSpans() const;
    // Whether its current view is drawn as column spans.
    bool drawnAsSpans() const;
    // The first graph of the same axes on this layer that can be drawn as
    // spans: it draws the spans of all such graphs in one image.
    const StoreGraph* groupLeader() const;
    bool inGroupWith(const StoreGraph* graph) const;
    void drawAsLine(QCPPainter* painter);
    void drawGroup(QCPPainter* painter);

    std::shared_ptr<const PlotStore> samples;
    int channelIndex;
    ChannelView view;
    std::unique_ptr<SpanCanvas> canvas; // the group leader's
};

// The ranges a graph over a store reports for rescaling: its rows' time
// span, and a column's value span over keyRange (empty: the whole run),
// each clipped to the sign domain. `edges` turns the stored extremes into
// values, for stores that encode them.
QCPRange storeKeyRange(const PlotStore& store, QCP::SignDomain domain, bool& found);
struct StoredEdges
{
    double (*lower)(qint32) = nullptr; // null: the stored value itself
    double (*upper)(qint32) = nullptr;
};
QCPRange storeValueRange(const PlotStore& store, int channel, QCP::SignDomain domain, const QCPRange& keyRange,
                         bool& found, StoredEdges edges = {});

// Whether a graph's style lets its view be drawn as column spans, and
// whether its current view is: where columns hold extremes or blocks are
// folded.
bool drawableAsColumnSpans(const QCPGraph& graph);
bool drawnAsColumnSpans(const QCPGraph& graph, const ChannelView& view, const PlotStore& store);
// A view of column extremes as one vertical span per pixel column, each
// reaching its neighbours: no column of the curve is left empty; folded
// blocks as a lighter band. `points` hold stored values, which `edges`
// turns into values.
using FillRect = std::function<void(const QRect&, const QColor&)>;
void fillColumnSpans(const QCPGraph& graph, const std::vector<PlotPoint>& points, const PlotStore& store, int channel,
                     const FillRect& fill, StoredEdges edges = {});

// Samples the store holds for the channel `graph` draws; -1 for a graph that
// does not draw from a store (a CAN signal graph).
qint64 storedPointCount(const QCPAbstractPlottable* graph);
