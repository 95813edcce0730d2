#pragma once

#include <QString>

#include <vector>

// Which CAN ids the live table shows, from a text like cansniffer's: hex
// ids ("7df", "0x7DF") and inclusive ranges ("100-1ff"), separated by
// spaces or commas; a leading "!" hides instead ("!7e8", "!700-7ff").
// Without shown terms every id not hidden is shown; an empty text shows all.
class CanIdFilter
{
public:
    struct Range {
        quint32 first = 0;
        quint32 last = 0;
        bool contains(quint32 id) const { return first <= id && id <= last; }
    };

    // The filter of `text`; on a term that is not an id or range, the
    // filter that shows all, and `error` names the term.
    static CanIdFilter parse(const QString& text, QString* error = nullptr);

    bool showsAll() const { return shown.empty() && hidden.empty(); }
    bool accepts(quint32 id) const;

private:
    std::vector<Range> shown;
    std::vector<Range> hidden;
};
