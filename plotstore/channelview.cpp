/*
 * Keeps one channel's drawn points and refreshes them from the store. An unchanged view and
 * revision cost nothing; if rows were only appended, the columns from the old last row on are
 * replaced; otherwise the store is asked for the whole view again.
 */
#include "channelview.h"

#include <algorithm>

bool ChannelView::update(const PlotStore& store, int channel, double x0, double x1, int pixels)
{
    const quint64 nowLayout = store.layoutRevision(); // merges what is pending first
    const quint64 nowRevision = store.revision();
    const bool sameView = valid && x0 == from && x1 == to && pixels == columns;
    if (sameView && nowRevision == revision)
        return false;
    int first = 0;
    // The old last row's column may have gained rows, so it is taken again too. Before the range
    // the column is -1, which becomes a full take.
    if (sameView && nowLayout == layout && rows > 0)
        first = std::max(0, store.columnOfRow(x0, x1, pixels, rows - 1));
    bool summarised = false;
    std::vector<PlotPoint> fresh = store.view(channel, x0, x1, pixels, &summarised, first);
    if (first > 0) {
        // Where the store's column starts; past the last column only the
        // sample after the range goes.
        const auto stale = first < pixels
                              ? std::lower_bound(shown.begin(), shown.end(), x0 + first * ((x1 - x0) / pixels),
                                                 [](const PlotPoint& p, double x) { return p.x < x; })
                              : std::upper_bound(shown.begin(), shown.end(), x1,
                                                 [](double x, const PlotPoint& p) { return x < p.x; });
        shown.erase(stale, shown.end());
        shown.insert(shown.end(), fresh.begin(), fresh.end());
        dense = dense || summarised;
    } else {
        shown = std::move(fresh);
        dense = summarised;
    }
    valid = true;
    from = x0;
    to = x1;
    columns = pixels;
    revision = nowRevision;
    layout = nowLayout;
    rows = store.rowCount();
    return true;
}
