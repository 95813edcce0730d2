#pragma once

#include "sampledseries.h"

#include <optional>
#include <vector>

struct PlotView
{
    ValueSpan x;
    ValueSpan y;
};

bool operator==(const PlotView& a, const PlotView& b);

// The views the user left, newest last, so "back" can return to them. Holds
// at most `limit` views; the oldest go first.
class ViewHistory
{
public:
    explicit ViewHistory(std::size_t limit = 50) : limit(limit) {}

    // A view equal to the newest one is not stored twice.
    void push(const PlotView& view);
    std::optional<PlotView> back();
    bool isEmpty() const { return views.empty(); }
    std::size_t size() const { return views.size(); }

private:
    std::size_t limit;
    std::vector<PlotView> views;
};
