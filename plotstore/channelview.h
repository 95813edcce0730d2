#pragma once

#include "plotstore.h"

#include <vector>

// What one channel's curve draws for an x range and a pixel width, kept
// between replots: when rows were only appended at the end of the store,
// just the columns from the old last row on are taken anew.
class ChannelView
{
public:
    // Brings the points up to date; true when they changed.
    bool update(const PlotStore& store, int channel, double x0, double x1, int pixels);
    const std::vector<PlotPoint>& points() const { return shown; }
    // Whether any column is drawn from its extremes.
    bool summarised() const { return dense; }

private:
    bool valid = false;
    double from = 0;
    double to = 0;
    int columns = 0;
    quint64 revision = 0;
    quint64 layout = 0;
    qint64 rows = 0;
    std::vector<PlotPoint> shown;
    bool dense = false;
};
