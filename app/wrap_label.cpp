/*
 * Measures and paints the text through one shared layout routine instead of QLabel's own, so the
 * height reported to the parent layout matches the lines drawn at the same width.
 */
#include "app/wrap_label.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

// Stacks each line below the previous one. Margins wider than the label would give a negative
// width, hence the floor of 1. Rounding up keeps the last line whole: 30.4 becomes 31.
int WrapAnywhereLabel::lay_out(QTextLayout& layout, int width) const {
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setFont(font());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(height));
}

int WrapAnywhereLabel::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    QTextLayout layout(text());
    return lay_out(layout, width - margins.left() - margins.right()) + margins.top() +
           margins.bottom();
}

// Asks for a single line where maximumWidth() allows it, otherwise for the height of the wrapped
// text.
QSize WrapAnywhereLabel::sizeHint() const {
    const int width = std::min(maximumWidth(), fontMetrics().horizontalAdvance(text()) + 1);
    return {width, heightForWidth(width)};
}

QSize WrapAnywhereLabel::minimumSizeHint() const {
    // Any width will do: the text wraps to fit.
    return {fontMetrics().averageCharWidth(), fontMetrics().height()};
}

void WrapAnywhereLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = contentsRect();
    QTextLayout layout(text());
    const int height = lay_out(layout, area.width());
    painter.setPen(palette().color(foregroundRole()));
    // Text 30 high in an area of 50 starts 10 below its top.
    const int top =
        alignment() & Qt::AlignVCenter ? area.top() + (area.height() - height) / 2 : area.top();
    layout.draw(&painter, QPointF(area.left(), top));
}
