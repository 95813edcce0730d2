/*
 * Writes the payload as preformatted rich text, highest bit first, with the hex value after the
 * bits: 0x1a with a flip mask of 0x02 gives "B0  0001 1010  1a", the second bit from the right in
 * red.
 */
#include "canbitview.h"

#include "candumpviewmodel.h"

QString canBitViewHtml(const CanbusFrameData& record)
{
    QString html = QStringLiteral("<pre style=\"margin:0\">");
    for (int i = 0; i < record.length; ++i) {
        const unsigned value = record.data[std::size_t(i)];
        const unsigned flipped = record.changedBits[std::size_t(i)];
        // The negative width pads on the right, so B8 and B63 start their bits in the same place.
        html += QStringLiteral("B%1").arg(i, -3);
        for (int bit = 7; bit >= 0; --bit) {
            if (bit == 3)
                html += QLatin1Char(' ');
            const QChar digit = (value >> bit) & 1 ? QLatin1Char('1') : QLatin1Char('0');
            if ((flipped >> bit) & 1)
                html += QStringLiteral("<b style=\"color:#d00000\">%1</b>").arg(digit);
            else
                html += digit;
        }
        html += QStringLiteral("  %1\n").arg(value, 2, 16, QLatin1Char('0'));
    }
    html += QStringLiteral("</pre>");
    return html;
}
