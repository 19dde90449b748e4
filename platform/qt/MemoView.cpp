// The view's rows in view, painted in the palette's colours, and the scrolling: the top row is the view's
// place, and the scroll bar follows it, counting rows where every line's rows are cheap to know and
// estimating by bytes otherwise, so that a big text opens without wrapping all of it. Without word wrap
// the text scrolls sideways too, as far as the widest row laid out so far, and follows the caret.
#include "platform/qt/MemoViewAccessible_p.h"
#include "platform/qt/MemoView_p.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>

namespace {

// Texts up to this size have every line wrapped, and their scroll bar counts rows.
constexpr std::size_t ExactBytes = std::size_t{64} << 10;
// Either limit, once passed, turns to estimating by bytes: in the exact mode UpdateScrollBar goes
// through every line each time it runs, so many short lines cost as much as a long text.
constexpr std::size_t ExactLines = 4096;
constexpr int Margin = 4;
// Wide enough that a row laid out with it does not wrap, and still within an int, as resizeEvent
// casts the width to one.
constexpr qreal Unbounded = 1e9;

} // namespace

TMemoView::TMemoView(const TCodePage& cp, QWidget* parent)
    : QAbstractScrollArea(parent), FModel(cp), FRows(FModel)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Each edit of the model comes back through this hook, so caret, rows and scroll bar are
    // mended in one place, whoever made the edit.
    FModel.OnChange = [this](const TTextModel::TChange& change) { Changed(change); };
    Restyle();
    MakeViewAccessible(this);
}

TMemoView::~TMemoView()
{
    // The hook holds this, so it goes before the members it would reach.
    FModel.OnChange = nullptr;
}

int TMemoView::RowsInView() const
{
    // Whole rows only, and at least one however low the view is: 100 pixels with rows of 15 give
    // (100 - 4) / 15 = 6. LayOutView shows the cut-off row below them as well.
    return std::max(1, (viewport()->height() - Margin) / FRowHeight);
}

void TMemoView::Restyle()
{
    TRowStyle style;
    style.Font = font();
    style.Font.setStyleStrategy(QFont::PreferNoShaping);
    style.Width = RowWidth();
    style.Wrap = FWrap;
    style.Option.setWrapMode(FWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    FRowHeight = std::max(1, QFontMetrics(font()).lineSpacing());
    // Widths measured in the old style no longer hold; LayOutView finds the widest again from the
    // rows it shows.
    FWidest = 0;
    // Read before SetStyle, while the top row's number still refers to rows of the old style. The
    // byte offset outlives the new wrapping, the row number does not.
    const std::size_t top = FModel.LineStart(FTopLine) + FRows.RowBytes(FTopLine, FTopRow).first;
    FRows.SetStyle(style);
    // The row that held the top row's first byte stays on top.
    FTopLine = FModel.LineOf(top);
    FTopRow = FRows.RowOf(FTopLine, top - FModel.LineStart(FTopLine));
    FExact = FModel.Size() <= ExactBytes && FModel.LineCount() <= ExactLines;
    ClampTop();
    Invalidate();
}

qreal TMemoView::RowWidth() const
{
    // Without wrapping the width does not depend on the viewport, so a resize then keeps the rows
    // as they are.
    return FWrap ? std::max(8, viewport()->width() - 2 * Margin) : Unbounded;
}

void TMemoView::SetWordWrap(bool wrap)
{
    if (wrap == FWrap)
        return;
    FWrap = wrap;
    // Cleared before Restyle, which sets the sideways bar from it: the bar's range takes in FLeft
    // even where the rows need none.
    FLeft = 0;
    Restyle();
    EnsureVisible(FCaret);
}

void TMemoView::Changed(const TTextModel::TChange& change)
{
    // A removal wraps around, and adding it to a position wraps back: 2 added and 5 removed give
    // -3 modulo the type's size, so 20 becomes 17.
    const std::size_t delta = change.Added - change.Removed; // modular: added or removed
    auto moved = [&](std::size_t pos) {
        // With 5 bytes removed and 2 added at 10, position 20 moves to 17, 15 to 12, and 12,
        // inside the removed bytes, falls back to 10. For a plain insertion a position right at
        // the edit moves behind the new text, as a typing caret must.
        if (pos >= change.From + change.Removed)
            return pos + delta;
        return pos > change.From ? change.From : pos;
    };
    // A whole text set: the view starts again at its top.
    const bool whole = change.From == 0 && change.Removed == FSize && change.Added == FModel.Size();
    // Until here FSize is the size before the edit, which the test for a whole new text compares
    // with; it must not be brought up to date any earlier.
    FSize = FModel.Size();
    const std::size_t first = FModel.LineOf(change.From);
    // Has to come before anything below asks for rows, or the answer would be rows of the old
    // text.
    FRows.Changed(change);
    // An edit can change which bytes make up a character, so the moved position is taken back to
    // the start of the character it lies in.
    FCaret = FModel.CharStart(std::min(moved(FCaret), FModel.Size()));
    FAnchor = FModel.CharStart(std::min(moved(FAnchor), FModel.Size()));
    if (whole) {
        FRows.Clear();
        FTopLine = 0;
        FTopRow = 0;
        FCaret = FAnchor = 0;
        FLeft = 0;
        FWidest = 0;
    } else if (FTopLine > first) {
        if (FTopLine <= first + change.RemovedBreaks) {
            FTopLine = first; // its line went into the edited one
            FTopRow = 0;
        } else {
            FTopLine = FTopLine + change.AddedBreaks - change.RemovedBreaks;
        }
    }
    FTopLine = std::min(FTopLine, FModel.LineCount() - 1);
    // Wraps the line only as far as the top row; fewer starts than that come back only if the line
    // now has fewer rows, and then its last row becomes the top.
    const TLineRows& rows = FRows.RowsFor(FTopLine, FTopRow);
    FTopRow = std::min(FTopRow, rows.Starts.size() - 1);
    const bool exact = FModel.Size() <= ExactBytes && FModel.LineCount() <= ExactLines;
    if (exact != FExact) {
        FExact = exact;
        if (!exact)
            FRows.Trim(FTopLine, FTopLine + static_cast<std::size_t>(RowsInView()));
    }
    if (OnTextChange)
        OnTextChange(change);
    ClampTop();
    Invalidate();
    // Called last, when the caret, the top row and the scroll bar all fit the new text.
    if (OnTextChanged)
        OnTextChanged();
}

// Only marks the shown rows as stale; the next paint, hit test or caret query lays them out
// through LayOutView. The caret's listeners are told even if its byte is unchanged, since its
// place on the screen may have moved.
void TMemoView::Invalidate()
{
    FShownValid = false;
    UpdateScrollBar();
    viewport()->update();
    updateMicroFocus();
    if (OnCaretChange)
        OnCaretChange();
}

std::unique_ptr<QTextLayout> TMemoView::LayOutRow(const TShownSpan& span, qsizetype preeditAt) const
{
    auto layout = std::make_unique<QTextLayout>(span.Text(), FRows.Style().Font);
    QTextOption option = FRows.Style().Option;
    // The row cache has already chosen where the row ends. Just one line is created below, so text
    // wrapped again here would be lost from the row.
    option.setWrapMode(QTextOption::NoWrap);
    layout->setTextOption(option);
    if (preeditAt >= 0) {
        // The layout puts the preedit text in without it being part of the span, so units behind
        // it are shifted by its length; the callers add or take that off when they go between
        // units and x.
        layout->setPreeditArea(static_cast<int>(preeditAt), FPreedit);
        QTextLayout::FormatRange underline;
        underline.start = static_cast<int>(preeditAt);
        underline.length = static_cast<int>(FPreedit.size());
        underline.format.setFontUnderline(true);
        layout->setFormats({underline});
    }
    layout->beginLayout();
    QTextLine line = layout->createLine();
    line.setLineWidth(Unbounded);
    line.setPosition(QPointF(0, 0));
    layout->endLayout();
    return layout;
}

TMemoView::TShownRow TMemoView::MakeRow(TRowRef ref)
{
    const auto [from, to] = FRows.RowBytes(ref.Line, ref.Row);
    const std::size_t lineStart = FModel.LineStart(ref.Line);
    TShownRow row;
    row.Line = ref.Line;
    row.Row = ref.Row;
    row.Span = TShownSpan(FModel, lineStart + from, lineStart + to);
    // A caret where two rows meet passes the range test for both: at byte 10 it touches [0, 10)
    // and [10, 20). RowOf settles it for the second, so the preedit text shows once. The cheap
    // tests come first to spare that lookup for the other rows.
    if (!FPreedit.isEmpty() && FCaret >= lineStart + from && FCaret <= lineStart + to && RowOf(FCaret) == ref)
        row.PreeditAt = row.Span.UnitAt(FCaret);
    row.Layout = LayOutRow(row.Span, row.PreeditAt);
    return row;
}

void TMemoView::LayOutView()
{
    if (FShownValid)
        return;
    FShown.clear();
    TRowRef ref{FTopLine, FTopRow};
    // Goes on until the viewport is covered, a cut-off last row included: at a height of 100 and
    // rows of 15, tops run from 2 to 92, which makes seven rows.
    for (int top = Margin / 2; top < viewport()->height(); top += FRowHeight) {
        TShownRow row = MakeRow(ref);
        row.Top = top;
        FShown.push_back(std::move(row));
        if (!NextRow(ref))
            break;
    }
    // Set before the scroll bar is updated below, which takes its page from the shown rows only
    // when they are valid.
    FShownValid = true;
    if (!FWrap) {
        const qreal widest = FWidest;
        for (const TShownRow& row : FShown)
            FWidest = std::max(FWidest, row.Layout->lineAt(0).naturalTextWidth());
        if (FWidest > widest)
            UpdateSidewaysBar();
    }
    if (!FExact) {
        // No shown row can belong to a line further down than this, as each row moves on by one
        // line at most. In the exact mode nothing is let go, because the scroll bar counts every
        // line's rows.
        FRows.Trim(FTopLine, FTopLine + FShown.size());
        UpdateScrollBar(); // its page is now the bytes shown, not an estimate of them
    }
    // A timer of zero fires when the event loop has no other events waiting, so this wrapping
    // gives way to input and painting.
    if (FWrapWhileIdle && !FIdleWrap.isActive())
        FIdleWrap.start(0, this);
}

// A point above the rows gives the first one and a point below them the last. The pointer leads
// into FShown and holds only until the view is laid out again.
const TMemoView::TShownRow* TMemoView::ShownRowAt(int y)
{
    LayOutView();
    if (FShown.empty())
        return nullptr;
    for (const TShownRow& row : FShown)
        if (y < row.Top + FRowHeight)
            return &row;
    return &FShown.back();
}

const TMemoView::TShownRow* TMemoView::ShownRowOf(std::size_t pos)
{
    LayOutView();
    if (FShown.empty() || pos < FShown.front().Span.From() || pos > FShown.back().Span.To())
        return nullptr;
    const TRowRef ref = RowOf(pos);
    for (const TShownRow& row : FShown)
        if (row.Line == ref.Line && row.Row == ref.Row)
            return &row;
    // Reached when the position is the end of the last shown row but counts as the start of the
    // row after it, which is out of view.
    return nullptr;
}

TMemoView::TRowRef TMemoView::RowOf(std::size_t pos)
{
    const std::size_t line = FModel.LineOf(pos);
    return {line, FRows.RowOf(line, pos - FModel.LineStart(line))};
}

bool TMemoView::NextRow(TRowRef& row)
{
    // Asks for one row more and not for the whole line, so walking down a very long line wraps
    // only what is passed.
    const TLineRows& rows = FRows.RowsFor(row.Line, row.Row + 1);
    if (row.Row + 1 < rows.Starts.size()) {
        ++row.Row;
        return true;
    }
    if (row.Line + 1 >= FModel.LineCount())
        return false;
    row = {row.Line + 1, 0};
    return true;
}

bool TMemoView::PrevRow(TRowRef& row)
{
    if (row.Row > 0) {
        --row.Row;
        return true;
    }
    if (row.Line == 0)
        return false;
    // The number of the line's last row is known only once all of it is wrapped, so this step is
    // dear for a long line; WrapWhileIdle does that work ahead for the line above the view.
    row = {row.Line - 1, FRows.RowCount(row.Line - 1) - 1};
    return true;
}

std::size_t TMemoView::PositionAt(QPoint point)
{
    const TShownRow* row = ShownRowAt(point.y());
    if (row == nullptr)
        return 0;
    if (point.y() < 0 && (row->Line != 0 || row->Row != 0)) {
        // Above the view: the row above, as a drag that leaves the top would reach.
        TRowRef ref{row->Line, row->Row};
        PrevRow(ref);
        const TShownRow above = MakeRow(ref);
        const int unit = above.Layout->lineAt(0).xToCursor(point.x() - Margin + FLeft);
        return above.Span.ByteAt(std::min<qsizetype>(unit, above.Span.Length()));
    }
    int unit = row->Layout->lineAt(0).xToCursor(point.x() - Margin + FLeft);
    // Takes the preedit text out again: with it at unit 5 and 3 units long, unit 10 becomes 7, and
    // a point inside it, say unit 6, becomes 5, the caret's place.
    if (row->PreeditAt >= 0 && unit > row->PreeditAt)
        unit = std::max(static_cast<int>(row->PreeditAt), unit - static_cast<int>(FPreedit.size()));
    std::size_t pos = row->Span.ByteAt(unit);
    // The end of a row that goes on in the next row is that row's start: the caret stays in this row
    // before its last character only if the point is not past it.
    const TLineRows& rows = FRows.RowsFor(row->Line, row->Row + 1);
    // With rows [0, 10) and [10, 20) a click past the first row's end gives byte 10, which RowOf
    // puts on the second row. Stepping back a whole character gives 9 where characters are single
    // bytes.
    if (pos >= row->Span.To() && row->Row + 1 < rows.Starts.size() && row->Span.Length() > 0)
        pos = FModel.PrevChar(row->Span.To());
    return pos;
}

// In viewport coordinates, with the sideways scroll taken off. Empty when the position is on no
// shown row, which callers must test for.
QRect TMemoView::CaretRect(std::size_t pos)
{
    const TShownRow* row = ShownRowOf(pos);
    if (row == nullptr)
        return {};
    qsizetype unit = row->Span.UnitAt(pos);
    if (row->PreeditAt >= 0 && pos == FCaret)
        unit += FPreeditCursor;
    const qreal x = row->Layout->lineAt(0).cursorToX(static_cast<int>(unit));
    return {static_cast<int>(x) + Margin - FLeft, row->Top, 1, FRowHeight};
}

void TMemoView::PaintNulMarks(QPainter& painter, const TShownRow& row) const
{
    const QTextLine line = row.Layout->lineAt(0);
    QFont small = font();
    small.setPixelSize(std::max(6, FRowHeight * 2 / 3));
    painter.setFont(small);
    for (qsizetype unit = 0; unit < row.Span.Length(); ++unit) {
        if (!row.Span.IsNul(unit))
            continue;
        qsizetype at = unit;
        if (row.PreeditAt >= 0 && at >= row.PreeditAt)
            at += FPreedit.size();
        const qreal left = line.cursorToX(static_cast<int>(at));
        const qreal right = line.cursorToX(static_cast<int>(at) + 1);
        // In right-to-left text a unit's right edge can have the smaller x, hence the minimum and
        // the absolute value; four pixels keep the mark visible where the character has hardly any
        // width.
        const QRectF cell(Margin - FLeft + std::min(left, right), row.Top,
                          std::max<qreal>(std::abs(right - left), 4), FRowHeight);
        painter.fillRect(cell.adjusted(0, 1, 0, -1), palette().color(QPalette::Text));
        painter.setPen(palette().color(QPalette::Base));
        painter.drawText(cell, Qt::AlignCenter, QStringLiteral("0"));
    }
}

void TMemoView::paintEvent(QPaintEvent*)
{
    LayOutView();
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
    painter.setPen(palette().color(QPalette::Text));
    const bool showSelection = HasSelection() && hasFocus();
    const std::size_t selFrom = SelectionStart();
    const std::size_t selTo = SelectionEnd();
    // Both pointers lead into FShown and are matched by address in the loop, so the view must not
    // be laid out anew before the loop ends.
    const TShownRow* caretRow = ShownRowOf(FCaret);
    const TShownRow* dropRow = FDropAt != static_cast<std::size_t>(-1) ? ShownRowOf(FDropAt) : nullptr;
    const QPointF left(Margin - FLeft, 0);
    for (const TShownRow& row : FShown) {
        QList<QTextLayout::FormatRange> selections;
        if (showSelection && selFrom < row.Span.To() + 2 && selTo > row.Span.From()) {
            QTextLayout::FormatRange range;
            // Both ends are held to the row: a selection of bytes 5 to 25 covers a row of [10, 20)
            // from end to end. A row touched only at its line break gets length 0 and no range.
            range.start = static_cast<int>(row.Span.UnitAt(std::max(selFrom, row.Span.From())));
            range.length = static_cast<int>(row.Span.UnitAt(std::min(selTo, row.Span.To()))) - range.start;
            range.format.setBackground(palette().brush(QPalette::Highlight));
            range.format.setForeground(palette().brush(QPalette::HighlightedText));
            if (range.length > 0)
                selections.append(range);
            // A selected line break: a space's width of the selection's colour after the row.
            if (selTo > row.Span.To() && row.Span.To() == FModel.LineEnd(row.Line) &&
                row.Line + 1 < FModel.LineCount()) {
                const qreal x = row.Layout->lineAt(0).naturalTextWidth() + Margin - FLeft;
                painter.fillRect(
                    QRectF(x, row.Top, QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' ')), FRowHeight),
                    palette().brush(QPalette::Highlight));
            }
        }
        painter.setPen(palette().color(QPalette::Text));
        // PaintNulMarks leaves its small font and its own pen in the painter, so both are set
        // again for each row.
        painter.setFont(font());
        row.Layout->draw(&painter, left + QPointF(0, row.Top), selections);
        PaintNulMarks(painter, row);
        if (&row == caretRow && CaretShown()) {
            qsizetype unit = row.Span.UnitAt(FCaret);
            if (row.PreeditAt >= 0)
                unit += FPreeditCursor;
            painter.setPen(palette().color(QPalette::Text));
            row.Layout->drawCursor(&painter, left + QPointF(0, row.Top), static_cast<int>(unit), 1);
        }
        if (&row == dropRow)
            row.Layout->drawCursor(&painter, left + QPointF(0, row.Top),
                                   static_cast<int>(row.Span.UnitAt(FDropAt)), 2);
    }
}

void TMemoView::SetWrapWhileIdle(bool wrap)
{
    // Turning it on starts nothing by itself: the timer starts the next time LayOutView lays out
    // rows.
    FWrapWhileIdle = wrap;
    if (!wrap)
        FIdleWrap.stop();
}

// A long line's rows, from its start to where the view or the caret is, cost the whole of that text the
// first time; a slice of it at a time while nothing else runs, a jump to the line's end later is quick.
// The line above the view too, which scrolling up shows from its last row.
bool TMemoView::WrapWhileIdle()
{
    // Serves both as the length from which a line is worth wrapping ahead and as the size of one
    // slice.
    constexpr std::size_t Long = std::size_t{64} << 10;
    // At most one slice is wrapped in a call, the top line's first, then the caret's. With the top
    // line at 0 the last entry only repeats it.
    for (const std::size_t line : {FTopLine, FModel.LineOf(FCaret), FTopLine > 0 ? FTopLine - 1 : FTopLine})
        if (FModel.LineEnd(line) - FModel.LineStart(line) > Long && FRows.WrapFurther(line, Long))
            return true;
    return false;
}

void TMemoView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    // A change of height alone, or of any size without word wrap, leaves the row ends as they are
    // and needs only the top row and the scroll bar looked at again.
    if (static_cast<int>(RowWidth()) != static_cast<int>(FRows.Style().Width))
        Restyle();
    else {
        ClampTop();
        Invalidate();
    }
}

void TMemoView::changeEvent(QEvent* e)
{
    QAbstractScrollArea::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        Restyle();
    else if (e->type() == QEvent::PaletteChange)
        viewport()->update();
}

void TMemoView::ScrollRows(long long rows)
{
    // Positive counts go down. Both loops stop at the text's ends, so a count that is too large
    // does no harm.
    TRowRef top{FTopLine, FTopRow};
    for (; rows > 0 && NextRow(top); --rows) {
    }
    for (; rows < 0 && PrevRow(top); ++rows) {
    }
    FTopLine = top.Line;
    FTopRow = top.Row;
    ClampTop();
    Invalidate();
}

void TMemoView::ClampTop()
{
    // The last page stays full: rows from the top to the end fill the view, where the text has them.
    const int wanted = RowsInView();
    TRowRef end{FTopLine, FTopRow};
    // Counts the top row itself. If 6 rows are left from the top to the end and the view holds 10,
    // the top goes up by 4, or to the text's first row if that comes sooner. At most a page of
    // rows is walked, whatever the text's size.
    int below = 1;
    while (below < wanted && NextRow(end))
        ++below;
    TRowRef top{FTopLine, FTopRow};
    for (; below < wanted && PrevRow(top); ++below) {
    }
    FTopLine = top.Line;
    FTopRow = top.Row;
}

void TMemoView::UpdateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const int rows = RowsInView();
    long long value = 0;
    long long maximum = 0;
    long long page = rows;
    if (FExact) {
        long long total = 0;
        for (std::size_t line = 0; line < FModel.LineCount(); ++line) {
            const auto count = static_cast<long long>(FRows.RowCount(line));
            if (line < FTopLine)
                value += count;
            total += count;
        }
        value += static_cast<long long>(FTopRow);
        maximum = std::max(0LL, total - rows);
    } else {
        // By bytes, in steps small enough for the scroll bar's range.
        const std::size_t step = std::max<std::size_t>(1, FModel.Size() >> 30);
        const std::size_t top = FModel.LineStart(FTopLine) + FRows.RowBytes(FTopLine, FTopRow).first;
        std::size_t shown = 0;
        // Right after Invalidate the shown rows are stale, so the page is guessed at 80 bytes a
        // row; LayOutView calls again with the real ones.
        if (FShownValid && !FShown.empty())
            shown = FShown.back().Span.To() - FShown.front().Span.From();
        else
            shown = static_cast<std::size_t>(rows) * 80;
        // The step keeps this within an int: a text of 4 GiB has steps of 4 bytes and 2^30 of
        // them, and Size() / step stays below 2^31 for any size.
        value = static_cast<long long>(top / step);
        page = static_cast<long long>(std::max<std::size_t>(1, shown / step));
        // The page may be estimated larger than what is left below the top; the range then still
        // reaches the present value, so the bar does not show a place the view is not at.
        maximum = std::max(value, static_cast<long long>(FModel.Size() / step) - page);
    }
    const QSignalBlocker block(bar);
    // While this is set scrollContentsBy returns at once, so a value the view puts on the bar does
    // not scroll the view in turn.
    FSettingBar = true;
    bar->setRange(0, static_cast<int>(std::min<long long>(maximum, std::numeric_limits<int>::max())));
    bar->setPageStep(static_cast<int>(std::min<long long>(page, std::numeric_limits<int>::max())));
    // In the byte mode one step is the average row shown: a page of 800 over 10 rows gives 80.
    bar->setSingleStep(FExact ? 1 : std::max(1, static_cast<int>(page / rows)));
    bar->setValue(static_cast<int>(value));
    FSettingBar = false;
    UpdateSidewaysBar();
}

// The largest offset to the left: a widest row of 500.6 pixels in a viewport of 300 gives 500 + 1
// + 8 - 300 = 209.
int TMemoView::SidewaysRange() const
{
    if (FWrap)
        return 0;
    // As far as the caret at the widest row's end, which stands at its whole pixel.
    return std::max(0, static_cast<int>(FWidest) + 1 + 2 * Margin - viewport()->width());
}

void TMemoView::UpdateSidewaysBar()
{
    QScrollBar* bar = horizontalScrollBar();
    const QSignalBlocker block(bar);
    FSettingBar = true;
    bar->setRange(0, std::max(SidewaysRange(), FLeft));
    bar->setPageStep(std::max(1, viewport()->width() - 2 * Margin));
    bar->setSingleStep(2 * std::max(1, QFontMetrics(font()).averageCharWidth()));
    bar->setValue(FLeft);
    FSettingBar = false;
}

void TMemoView::ScrollSideways(int left)
{
    // Never past the widest row known, unless already there (its text was cut short since).
    left = FWrap ? 0 : std::clamp(left, 0, std::max(SidewaysRange(), FLeft));
    if (left == FLeft)
        return;
    FLeft = left;
    UpdateSidewaysBar();
    // The rows laid out stay valid, because FLeft comes in only when they are drawn or measured
    // against a point.
    viewport()->update();
    updateMicroFocus();
    if (OnCaretChange)
        OnCaretChange();
}

void TMemoView::scrollContentsBy(int, int)
{
    if (FSettingBar)
        return;
    // Both bars end up here; the horizontal one has moved if its value differs from FLeft,
    // otherwise it was the vertical one.
    if (horizontalScrollBar()->value() != FLeft)
        ScrollSideways(horizontalScrollBar()->value());
    else
        ScrolledTo(verticalScrollBar()->value());
}

void TMemoView::ScrolledTo(int value)
{
    if (FExact) {
        auto left = static_cast<std::size_t>(std::max(0, value));
        std::size_t line = 0;
        for (; line + 1 < FModel.LineCount(); ++line) {
            const std::size_t count = FRows.RowCount(line);
            if (left < count)
                break;
            left -= count;
        }
        FTopLine = line;
        FTopRow = std::min(left, FRows.RowCount(line) - 1);
    } else {
        const std::size_t step = std::max<std::size_t>(1, FModel.Size() >> 30);
        // The bar's end is the text's end, whatever the estimate of the last page.
        const std::size_t pos =
            value >= verticalScrollBar()->maximum()
                ? FModel.Size()
                : std::min(FModel.Size(), static_cast<std::size_t>(std::max(0, value)) * step);
        const TRowRef ref = RowOf(pos);
        FTopLine = ref.Line;
        FTopRow = ref.Row;
    }
    ClampTop();
    FShownValid = false;
    viewport()->update();
    updateMicroFocus();
    if (FExact || value == verticalScrollBar()->maximum())
        return; // the bar is where it was put
    // The top went to the start of a row, which may lie before the byte the bar asked for, so the
    // bar is set to where the view really is.
    UpdateScrollBar();
}

void TMemoView::EnsureVisible(std::size_t pos)
{
    const TRowRef target = RowOf(pos);
    const TRowRef top{FTopLine, FTopRow};
    auto before = [](const TRowRef& a, const TRowRef& b) {
        return a.Line < b.Line || (a.Line == b.Line && a.Row < b.Row);
    };
    if (before(target, top)) {
        FTopLine = target.Line;
        FTopRow = target.Row;
        Invalidate();
    } else {
        TRowRef row = top;
        // Looks only as far as the rows that are wholly in view, so a target far below costs no
        // more than a near one.
        for (int i = 1; i < RowsInView() && !(row == target); ++i)
            if (!NextRow(row))
                break;
        if (!(row == target)) {
            TRowRef newTop = target;
            // Puts the target on the last whole row: with 10 rows in view the new top is 9 rows
            // above it.
            for (int i = 1; i < RowsInView() && PrevRow(newTop); ++i) {
            }
            FTopLine = newTop.Line;
            FTopRow = newTop.Row;
            Invalidate();
        }
    }
    if (FWrap)
        return;
    // Sideways, just far enough for the caret to show.
    const QRect caret = CaretRect(pos);
    if (caret.isEmpty())
        return;
    const int width = std::max(1, viewport()->width() - 2 * Margin);
    // Back to a place in the text, by undoing the margin and scroll that CaretRect applied.
    // CaretRect also laid out the view and so brought FWidest up to the caret's row, which lets
    // ScrollSideways go that far.
    const int x = caret.left() - Margin + FLeft;
    if (x < FLeft)
        ScrollSideways(x);
    else if (x + caret.width() > FLeft + width)
        ScrollSideways(x + caret.width() - width);
}

void TMemoView::wheelEvent(QWheelEvent* e)
{
    int sideways = FWrap ? 0 : e->angleDelta().x();
    int down = e->angleDelta().y();
    if (!FWrap && sideways == 0 && (e->modifiers() & Qt::ShiftModifier) != 0)
        std::swap(sideways, down); // Shift turns the wheel sideways
    const int steps = down / 40;   // three rows a notch of 120
    // Too small a turn is left unaccepted, so that a parent widget may use it.
    if (steps == 0 && sideways == 0) {
        e->ignore();
        return;
    }
    if (sideways != 0)
        ScrollSideways(FLeft - sideways * QApplication::wheelScrollLines() *
                                   horizontalScrollBar()->singleStep() / 120);
    // A wheel turned away from the user has a positive angle and moves the top up, hence the sign.
    // One notch makes 3 steps, and with 3 lines set for the wheel 3 * 3 / 3 = 3 rows.
    if (steps != 0)
        ScrollRows(-static_cast<long long>(steps) * QApplication::wheelScrollLines() / 3);
    e->accept();
}
