#pragma once

#include <QString>

#include <vector>

// Which CAN ids the live table shows, from a text like cansniffer's: hex
// ids ("7df", "0x7DF") and inclusive ranges ("100-1ff"), separated by
// spaces or commas; a leading "!" hides instead ("!7e8", "!700-7ff").
// Without shown terms every id not hidden is shown; an empty text shows all.
// An id written in 8 digits ("00000100", as candump writes extended ids)
// stands for the extended id only; shorter ones for both kinds.
class CanIdFilter
{
public:
    struct Range {
        quint32 first = 0;
        quint32 last = 0;
        bool extendedOnly = false;
        bool contains(quint32 id, bool extended) const
        {
            return first <= id && id <= last && (extended || !extendedOnly);
        }
    };

    // The filter of `text`. Terms that are not an id or range are left out,
    // the rest applies, and `error` names them.
    static CanIdFilter parse(const QString& text, QString* error = nullptr);

    bool showsAll() const { return shown.empty() && hidden.empty(); }
    bool accepts(quint32 id, bool extended = false) const;

private:
    std::vector<Range> shown;
    std::vector<Range> hidden;
};
