/*
 * Paints a cell in layers: background first, then the focus frame, then the text. Colours,
 * alignment and text come from the model by role, except in the column past B7 of a
 * CandumpViewModel, where paintFdBytes reads the record directly because one role answer cannot
 * carry a colour per byte. Both routes take their layouts from the cache behind laidOut.
 */
#include "candumpcelldelegate.h"

#include "candumpviewmodel.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int kMargin = 3;
// Numbers of a busy table vary without end; past this the cache starts anew.
constexpr int kMaxCachedTexts = 8192;

} // namespace

int CandumpCellDelegate::fdByteStep(const QFontMetrics& metrics)
{
    // The widest two hex digits and a space: letters of a proportional font
    // differ in width, and "ff" is narrower than "00".
    int widest = 0;
    for (const char* digits : {"00", "88", "bb", "dd", "ee"})
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1String(digits)));
    return widest + metrics.horizontalAdvance(QLatin1Char(' ')) + 2;
}

// The text alone is the key, so the cache counts on the cells of one delegate sharing a font. The
// reference points into the hash: use it before the next call, which may grow or clear the cache.
const QStaticText& CandumpCellDelegate::laidOut(const QString& text, const QFont& font) const
{
    auto found = texts.constFind(text);
    if (found != texts.constEnd())
        return *found;
    if (texts.size() >= kMaxCachedTexts)
        texts.clear();
    QStaticText laid(text);
    laid.setTextFormat(Qt::PlainText);
    laid.setPerformanceHint(QStaticText::AggressiveCaching);
    // Laying out here with the painting font spares the first drawing that work.
    laid.prepare(QTransform(), font);
    return *texts.insert(text, laid);
}

// Draws the bytes from B8 on at a fixed step, so they line up between rows whatever their digits.
// It stops at the record's length or at the cell's right edge, whichever comes first.
void CandumpCellDelegate::paintFdBytes(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index, bool selected) const
{
    const auto* model = qobject_cast<const CandumpViewModel*>(index.model());
    const CanbusFrameData* record = model ? model->shownRecord(index.row()) : nullptr;
    if (!record)
        return;
    const QFontMetrics& metrics = option.fontMetrics;
    const int step = fdByteStep(metrics);
    const QRect area = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    const int y = area.top() + (area.height() - metrics.height()) / 2;
    int x = area.left();
    for (int i = CandumpViewModel::kByteColumns; i < record->length && x < area.right(); ++i, x += step) {
        painter->setPen(selected ? option.palette.color(QPalette::HighlightedText) : model->byteColour(*record, i));
        painter->drawStaticText(x, y, laidOut(candumpByteText(record->data[std::size_t(i)]), option.font));
    }
}

void CandumpCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const
{
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
        painter->fillRect(option.rect, option.palette.brush(QPalette::Highlight));
    } else {
        const QVariant background = index.data(Qt::BackgroundRole);
        if (background.isValid())
            painter->fillRect(option.rect, background.value<QColor>());
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(option);
        focus.backgroundColor = option.palette.color(selected ? QPalette::Highlight : QPalette::Base);
        const QWidget* widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    // Behind a proxy the index belongs to another model and its row need not be a record's row, so
    // such a cell takes the plain text path below.
    if (index.column() == CandumpViewModel::kFdBytesColumn
        && qobject_cast<const CandumpViewModel*>(index.model())) {
        paintFdBytes(painter, option, index, selected);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty())
        return;
    const QVariant foreground = index.data(Qt::ForegroundRole);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : foreground.isValid() ? foreground.value<QColor>()
                                                    : option.palette.color(QPalette::Text));
    const int alignment = index.data(Qt::TextAlignmentRole).toInt();
    const QRect area = option.rect.adjusted(kMargin, 0, -kMargin, 0);
    const QStaticText& laid = laidOut(text, option.font);
    const QSizeF size = laid.size();
    // The elided text depends on the column's width, so it is drawn directly and not cached.
    if (size.width() > area.width()) {
        // Too wide for its column: elided, laid out as plain text.
        painter->drawText(area, alignment, option.fontMetrics.elidedText(text, Qt::ElideRight, area.width()));
        return;
    }
    // Left is the default. For right alignment, right() is the last pixel inside the area, hence
    // the + 1: an area from 3 with width 40 has right() 42, and a text 10 wide starts at 33.
    qreal x = area.left();
    if (alignment & Qt::AlignHCenter)
        x += (area.width() - size.width()) / 2;
    else if (alignment & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    const qreal y = area.top() + (area.height() - size.height()) / 2;
    painter->drawStaticText(QPointF(x, y), laid);
}
