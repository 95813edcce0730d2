/*
 * Keeps views in a vector used as a stack: push skips a repeat of the newest and trims the front,
 * while back removes the view it returns.
 */
#include "viewhistory.h"

bool operator==(const PlotView& a, const PlotView& b)
{
    return a.x.lower == b.x.lower && a.x.upper == b.x.upper && a.y.lower == b.y.lower && a.y.upper == b.y.upper;
}

void ViewHistory::push(const PlotView& view)
{
    if (!views.empty() && views.back() == view)
        return;
    views.push_back(view);
    if (views.size() > limit)
        views.erase(views.begin());
}

std::optional<PlotView> ViewHistory::back()
{
    if (views.empty())
        return std::nullopt;
    const PlotView view = views.back();
    views.pop_back();
    return view;
}
