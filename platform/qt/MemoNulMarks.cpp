// The edit area's NUL bytes, drawn over the text as marks that no typed character looks like.
#include "platform/qt/MemoWidget_p.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

// Lets the stock widget paint first and then covers each NUL mark in the visible blocks with a
// filled box and a small "0". The text itself stays as it is, and an edit without NULs skips the
// search.
void TMemoWidget::paintEvent(QPaintEvent* e)
{
    QPlainTextEdit::paintEvent(e);
    if (HasNuls)
        PaintNulMarks();
}

void TMemoWidget::PaintNulMarks()
{
    QPainter painter(viewport());
    QFont small = font();
    // Two thirds of the line height, but at least 6 pixels: a height of 18 gives 12, one of 8
    // gives 6.
    small.setPixelSize(std::max(6, QFontMetrics(font()).height() * 2 / 3));
    painter.setFont(small);
    QColor box = palette().color(QPalette::Text);
    box.setAlpha(170);
    const QPointF offset = contentOffset();
    const int bottom = viewport()->height();
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        const QRectF area = blockBoundingGeometry(block).translated(offset);
        // Blocks run downwards, so none after this one can show.
        if (area.top() > bottom)
            break;
        const QString text = block.text();
        const QTextLayout* layout = block.layout();
        for (qsizetype at = text.indexOf(NulMark); at >= 0; at = text.indexOf(NulMark, at + 1)) {
            const QTextLine line = layout->lineForTextPosition(static_cast<int>(at));
            if (!line.isValid())
                continue;
            const qreal left = line.cursorToX(static_cast<int>(at));
            const qreal right = line.cursorToX(static_cast<int>(at) + 1);
            // In right-to-left text the right edge lies left of the left one, hence the minimum
            // and the absolute width.
            const QRectF cell(area.left() + std::min(left, right), area.top() + line.y(),
                              std::max<qreal>(std::abs(right - left), 4), line.height());
            painter.fillRect(cell.adjusted(0, 1, 0, -1), box);
            painter.setPen(palette().color(QPalette::Base));
            painter.drawText(cell, Qt::AlignCenter, QStringLiteral("0"));
        }
    }
}
