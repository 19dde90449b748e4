// The view's caret and selection, moved by keys and the mouse, and the edits the user makes with keys:
// typed text kept to the code page, line breaks, tabs, deletions by character and by word, undo and redo.
// A key the capacity refuses beeps; Tab and Enter are the form's where the memo does not want them.
#include "platform/qt/MemoView_p.h"
#include "platform/qt/TextConversion_p.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

namespace {

// How far a word is looked for: a line of one word of megabytes is not walked whole for a key.
constexpr std::size_t WordReach = std::size_t{64} << 10;

// The three classes decide where a word ends: a run of one class is one piece, and the walks below
// stop where the class changes.
enum class TCharClass { Space, Word, Other };

// Looks at one UTF-16 unit at a time, so "a_1" is all Word, while "a-b" is Word, Other, Word.
TCharClass ClassOf(QChar c)
{
    if (c.isSpace())
        return TCharClass::Space;
    // Half of a surrogate pair says nothing about its character, so both halves count as Word.
    // That keeps a boundary from falling between them.
    if (c.isLetterOrNumber() || c.isMark() || c == u'_' || c.isSurrogate())
        return TCharClass::Word;
    return TCharClass::Other;
}

// The match is exact for the four modifiers: Ctrl+Shift+C is not Ctrl+C. The keypad flag is masked
// out, so the same key on the number pad matches too.
bool Is(const QKeyEvent* e, Qt::KeyboardModifiers modifiers, int key)
{
    const Qt::KeyboardModifiers held =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return e->key() == key && held == modifiers;
}

} // namespace

// Takes offsets in either order and past the end: both are cut to the text's size and put back to
// the start of their character. The anchor may lie after the caret, and equal offsets leave no
// selection.
void TMemoView::SetSelection(std::size_t anchor, std::size_t caret)
{
    FAnchor = FModel.CharStart(std::min(anchor, FModel.Size()));
    FCaret = FModel.CharStart(std::min(caret, FModel.Size()));
    // A negative goal means none is kept. The next move up or down takes its column from the new
    // caret.
    FGoalX = -1;
    // Typing after the caret was moved must not join the undo step from before the move.
    FModel.CloseStep();
    EnsureVisible(FCaret);
    RestartBlink();
    viewport()->update();
    updateMicroFocus();
    if (OnCaretChange)
        OnCaretChange();
}

void TMemoView::MoveTo(std::size_t pos, bool select, bool keepGoal)
{
    // SetSelection drops the goal column, so it is read before the call and put back after it for
    // moves by rows.
    const qreal goal = FGoalX;
    SetSelection(select ? FAnchor : pos, pos);
    if (keepGoal)
        FGoalX = goal;
}

void TMemoView::RestartBlink()
{
    FCaretOn = true;
    // The flash time covers a whole cycle, shown and hidden, so the timer runs at half of it: 1000
    // ms toggles the caret every 500. At zero the timer stops and the caret stays shown.
    const int interval = QApplication::cursorFlashTime() / 2;
    if (hasFocus() && interval > 0)
        FBlink.start(interval, this);
    else
        FBlink.stop();
    viewport()->update();
}

// SetSelection does not call this. Its callers do so once a selection is complete, so that a drag
// does not update the primary selection at each mouse move.
void TMemoView::SelectionChanged()
{
    if (HasSelection())
        UpdatePrimary();
}

// Replaces the selection, or inserts at the caret when there is none. It checks neither ReadOnly
// nor the capacity: InsertTyped and the Enter key ask Admits first, and Delete looks at ReadOnly
// itself.
void TMemoView::Insert(std::string_view bytes, TTextModel::TEditKind kind)
{
    // Bytes that join the character after them leave the caret before that character, not inside it.
    const std::size_t pos = FModel.Replace(SelectionStart(), SelectionEnd(), bytes, kind);
    FCaret = FAnchor = FModel.CharStart(pos);
    FGoalX = -1;
    EnsureVisible(FCaret);
    RestartBlink();
    Invalidate();
}

// Works out what an edit would add and replace, and asks the owner's hook. A hook that is not set
// admits everything, and a read-only view refuses without a beep. The ends from and to may come in
// either order.
bool TMemoView::Admits(std::string_view bytes, std::size_t from, std::size_t to, bool typed)
{
    if (ReadOnly)
        return false;
    const std::size_t replaced = to > from ? to - from : from - to;
    // The bytes once every lone CR and lone LF is made CR LF, as the model puts them in.
    std::size_t breaks = 0;
    std::size_t added = bytes.size();
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const bool crLf = bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n';
        // A break is counted at its CR, or at an LF with no CR before it, so the LF of a pair is
        // passed over. For "\n\r\n" that gives 2 breaks and 4 bytes: the lone LF grows by one and
        // the pair stays as it is.
        if (bytes[at] == '\r' || (bytes[at] == '\n' && (at == 0 || bytes[at - 1] != '\r'))) {
            ++breaks;
            added += crLf ? 0 : 1;
        }
    }
    // Typed text is refused with a beep here. For a paste the answer is CheckPaste's, which is
    // also told the number of breaks.
    if (typed) {
        if (!MayType || MayType(added, replaced))
            return true;
        ++FBeeps;
        QApplication::beep();
        return false;
    }
    return !CheckPaste || CheckPaste(added, breaks, replaced);
}

void TMemoView::InsertTyped(const QString& text)
{
    QString fitted = FitToCodePage(text, FModel.CodePage());
    // Control characters other than a tab are dropped, line breaks among them: those come in
    // through the Enter key's own branch.
    fitted.removeIf([](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; });
    // With nothing left to put in, the selection must stay, and Insert with no bytes would delete
    // it.
    if (fitted.isEmpty())
        return;
    const std::string bytes = EncodeAnsi(fitted, FModel.CodePage());
    if (Admits(bytes, SelectionStart(), SelectionEnd(), true))
        Insert(bytes, TTextModel::TEditKind::Typing);
}

void TMemoView::Undo()
{
    if (ReadOnly || !FModel.CanUndo())
        return;
    // The range is of the text after the undo, so the selection is set only once the model has
    // changed. The caret goes to the range's end.
    const TTextModel::TRange range = FModel.Undo();
    SetSelection(range.From, range.To);
    Invalidate();
}

void TMemoView::Redo()
{
    if (ReadOnly || !FModel.CanRedo())
        return;
    const TTextModel::TRange range = FModel.Redo();
    SetSelection(range.From, range.To);
    Invalidate();
}

void TMemoView::SelectAll()
{
    // The caret is put at the end of the text, so the view scrolls there.
    SetSelection(0, FModel.Size());
    SelectionChanged();
}

void TMemoView::Delete(bool back, bool word)
{
    if (ReadOnly)
        return;
    // A selection is deleted whole, whichever key was pressed and whether or not a word was asked
    // for.
    if (HasSelection()) {
        Insert({}, TTextModel::TEditKind::Other);
        return;
    }
    const std::size_t from = back ? (word ? WordLeft(FCaret) : FModel.PrevChar(FCaret)) : FCaret;
    const std::size_t to = back ? FCaret : (word ? WordRight(FCaret) : FModel.NextChar(FCaret));
    // Nothing lies on that side of the caret, as at either end of the text, so the model is left
    // alone.
    if (from == to)
        return;
    const std::size_t pos = FModel.Replace(
        from, to, {}, back ? TTextModel::TEditKind::DeleteBack : TTextModel::TEditKind::DeleteForward);
    FCaret = FAnchor = FModel.CharStart(pos);
    FGoalX = -1;
    EnsureVisible(FCaret);
    RestartBlink();
    Invalidate();
}

// Words: a run of letters, digits and marks, or of other signs; spaces between them. Walked in a decoded
// window of the line, never across a line break.
std::size_t TMemoView::WordStart(std::size_t pos) const
{
    // In "foo bar" both offset 5 and the line's end, 7, give 4, the start of "bar". On an empty
    // line the offset comes back unchanged.
    const std::size_t line = FModel.LineOf(pos);
    const std::size_t lineStart = FModel.LineStart(line);
    const std::size_t from = pos - lineStart > WordReach ? FModel.CharStart(pos - WordReach) : lineStart;
    // The window takes in the character at pos, whose class is the one looked for, but stops
    // before the line break.
    const std::size_t to = std::min(FModel.LineEnd(line), FModel.NextChar(pos));
    const TShownSpan span(FModel, from, to);
    qsizetype unit = span.UnitAt(pos);
    if (unit >= span.Length()) {
        if (unit == 0)
            return pos;
        --unit; // at the line's end: the word before
    }
    const TCharClass kind = ClassOf(span.Text()[unit]);
    while (unit > 0 && ClassOf(span.Text()[unit - 1]) == kind)
        --unit;
    return span.ByteAt(unit);
}

// Ends at the run's own end and leaves the spaces after it: in "foo bar" offset 0 gives 3, where
// WordRight gives 4.
std::size_t TMemoView::WordEnd(std::size_t pos) const
{
    const std::size_t line = FModel.LineOf(pos);
    const std::size_t lineEnd = FModel.LineEnd(line);
    if (pos >= lineEnd)
        return pos;
    const std::size_t to = lineEnd - pos > WordReach ? FModel.CharStart(pos + WordReach) : lineEnd;
    const TShownSpan span(FModel, pos, to);
    const TCharClass kind = ClassOf(span.Text()[0]);
    qsizetype unit = 1;
    while (unit < span.Length() && ClassOf(span.Text()[unit]) == kind)
        ++unit;
    return span.ByteAt(unit);
}

std::size_t TMemoView::WordRight(std::size_t pos) const
{
    const std::size_t line = FModel.LineOf(pos);
    const std::size_t lineEnd = FModel.LineEnd(line);
    // At the line's end the step is one character, which is how Ctrl+Right gets over a break.
    if (pos >= lineEnd)
        return FModel.NextChar(pos);
    const std::size_t to = lineEnd - pos > WordReach ? FModel.CharStart(pos + WordReach) : lineEnd;
    const TShownSpan span(FModel, pos, to);
    qsizetype unit = 0;
    const TCharClass kind = ClassOf(span.Text()[0]);
    // Skips the run under the caret and then the spaces after it. In "foo  bar" both offset 0 and
    // offset 3 give 5.
    if (kind != TCharClass::Space)
        while (unit < span.Length() && ClassOf(span.Text()[unit]) == kind)
            ++unit;
    while (unit < span.Length() && ClassOf(span.Text()[unit]) == TCharClass::Space)
        ++unit;
    return span.ByteAt(unit);
}

std::size_t TMemoView::WordLeft(std::size_t pos) const
{
    const std::size_t line = FModel.LineOf(pos);
    const std::size_t lineStart = FModel.LineStart(line);
    if (pos <= lineStart)
        return FModel.PrevChar(pos);
    const std::size_t from = pos - lineStart > WordReach ? FModel.CharStart(pos - WordReach) : lineStart;
    const TShownSpan span(FModel, from, pos);
    // The mirror of WordRight: spaces before the caret go first, then the run before them. In "foo
    // bar" offset 7 gives 5, and offset 5 gives 0.
    qsizetype unit = span.Length();
    while (unit > 0 && ClassOf(span.Text()[unit - 1]) == TCharClass::Space)
        --unit;
    if (unit > 0) {
        const TCharClass kind = ClassOf(span.Text()[unit - 1]);
        while (unit > 0 && ClassOf(span.Text()[unit - 1]) == kind)
            --unit;
    }
    return span.ByteAt(unit);
}

// Moves by rows as shown, down for a positive count and up for a negative one. Running out of rows
// gives the text's end or its start.
std::size_t TMemoView::RowStep(std::size_t pos, long long rows)
{
    TRowRef ref = RowOf(pos);
    // The column is taken once, at the first of a series of moves, so a caret that passes through
    // a short row comes back to its old column in the next long one.
    if (FGoalX < 0) {
        const TShownRow row = MakeRow(ref);
        FGoalX = row.Layout->lineAt(0).cursorToX(static_cast<int>(row.Span.UnitAt(pos)));
    }
    for (; rows > 0; --rows)
        if (!NextRow(ref))
            return FModel.Size();
    for (; rows < 0; ++rows)
        if (!PrevRow(ref))
            return 0;
    const TShownRow row = MakeRow(ref);
    const int unit = row.Layout->lineAt(0).xToCursor(FGoalX);
    std::size_t at = row.Span.ByteAt(unit);
    // The end of a row that the line goes on from is the next row's start: stay before it.
    const TLineRows& lineRows = Rows().RowsFor(ref.Line, ref.Row + 1);
    // Without this the caret would show at the start of the row below the one it was moved to.
    if (at >= row.Span.To() && ref.Row + 1 < lineRows.Starts.size() && row.Span.Length() > 0)
        at = FModel.PrevChar(row.Span.To());
    return at;
}

// False means the key is not a move, and keyPressEvent goes on to its other branches.
bool TMemoView::Navigate(QKeyEvent* e)
{
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    const bool ctrl = (e->modifiers() & Qt::ControlModifier) != 0;
    if ((e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0)
        return false;
    std::size_t to = 0;
    bool keepGoal = false;
    switch (e->key()) {
    case Qt::Key_Left:
        // A plain arrow with a selection goes to the selection's edge on that side and does not
        // step on from there.
        if (!shift && !ctrl && HasSelection())
            to = SelectionStart();
        else
            to = ctrl ? WordLeft(FCaret) : FModel.PrevChar(FCaret);
        break;
    case Qt::Key_Right:
        if (!shift && !ctrl && HasSelection())
            to = SelectionEnd();
        else
            to = ctrl ? WordRight(FCaret) : FModel.NextChar(FCaret);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (ctrl)
            return false;
        to = RowStep(FCaret, e->key() == Qt::Key_Up ? -1 : 1);
        keepGoal = true;
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // A page is one row less than the view holds, so that one row stays in sight: 20 rows in
        // view move by 19.
        const long long page =
            static_cast<long long>(std::max(1, RowsInView() - 1)) * (e->key() == Qt::Key_PageUp ? -1 : 1);
        to = RowStep(FCaret, page);
        ScrollRows(page);
        keepGoal = true;
        break;
    }
    case Qt::Key_Home:
        if (ctrl) {
            to = 0;
        } else {
            const TRowRef ref = RowOf(FCaret);
            // RowBytes counts from the start of the line, so the line's own offset is added.
            to = FModel.LineStart(ref.Line) + Rows().RowBytes(ref.Line, ref.Row).first;
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            to = FModel.Size();
        } else {
            const TRowRef ref = RowOf(FCaret);
            const auto [from, end] = Rows().RowBytes(ref.Line, ref.Row);
            const std::size_t lineStart = FModel.LineStart(ref.Line);
            to = lineStart + end;
            // An offset at the end of a wrapped row belongs to the next row, so End stops before
            // the row's last character. The last row of a line goes to its true end.
            if (lineStart + end < FModel.LineEnd(ref.Line) && end > from)
                to = FModel.PrevChar(lineStart + end); // the row goes on in the next one
        }
        break;
    default:
        return false;
    }
    const qreal goal = FGoalX;
    MoveTo(to, shift, keepGoal);
    if (keepGoal)
        FGoalX = goal;
    if (shift)
        SelectionChanged();
    return true;
}

void TMemoView::keyPressEvent(QKeyEvent* e)
{
    using Qt::ControlModifier;
    using Qt::NoModifier;
    using Qt::ShiftModifier;
    // The order matters: the shortcuts come first, so Shift+Delete cuts before the deletions are
    // looked at. Navigate does its work inside its condition, which is why that branch is empty.
    if (Is(e, ControlModifier, Qt::Key_C) || Is(e, ControlModifier, Qt::Key_Insert)) {
        Copy();
    } else if (Is(e, ControlModifier, Qt::Key_X) || Is(e, ShiftModifier, Qt::Key_Delete)) {
        Cut();
    } else if (Is(e, ControlModifier, Qt::Key_V) || Is(e, ShiftModifier, Qt::Key_Insert)) {
        Paste();
    } else if (Is(e, ControlModifier, Qt::Key_Z)) {
        Undo();
    } else if (Is(e, ControlModifier, Qt::Key_Y) || Is(e, ControlModifier | ShiftModifier, Qt::Key_Z)) {
        Redo();
    } else if (Is(e, ControlModifier, Qt::Key_A)) {
        SelectAll();
    } else if (Navigate(e)) {
    } else if (e->key() == Qt::Key_Backspace && (e->modifiers() & ~(ControlModifier | ShiftModifier)) == 0) {
        // Shift changes nothing here; Ctrl deletes to the start of the word.
        Delete(true, (e->modifiers() & ControlModifier) != 0);
    } else if (Is(e, NoModifier, Qt::Key_Delete) || Is(e, ControlModifier, Qt::Key_Delete)) {
        Delete(false, e->modifiers() == ControlModifier);
    } else if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && WantReturns &&
               (e->modifiers() & ~(ShiftModifier | Qt::KeypadModifier)) == 0) {
        // An Enter not wanted is left, unaccepted, to the form.
        if (Admits("\r\n", SelectionStart(), SelectionEnd(), true))
            Insert("\r\n", TTextModel::TEditKind::Other); // Shift+Enter too: the text holds only CR LF breaks
    } else if ((e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) &&
               (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) == 0 &&
               (e->modifiers() & ControlModifier) != 0) {
        // Ctrl+Tab leaves the area whatever Tab does in it.
        QAbstractScrollArea::focusNextPrevChild(e->key() == Qt::Key_Tab &&
                                                (e->modifiers() & ShiftModifier) == 0);
    } else if (e->key() == Qt::Key_Tab && WantTabs && !ReadOnly &&
               (e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) == 0) {
        // Goes the way of typed text, so a tab is held to the capacity and replaces the selection.
        InsertTyped(QStringLiteral("\t"));
    } else if (!e->text().isEmpty() && (e->modifiers() & (ControlModifier | Qt::AltModifier)) == 0 &&
               !e->text().front().isNull() && e->text().front().category() != QChar::Other_Control) {
        InsertTyped(e->text());
    } else {
        // Left unaccepted, the key goes on to the parent widget. An Enter that is not wanted ends
        // here, since its text is a control character.
        e->ignore();
        return;
    }
    e->accept();
}

void TMemoView::mousePressEvent(QMouseEvent* e)
{
    setFocus(Qt::MouseFocusReason);
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::MiddleButton) {
        PastePrimary(at);
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    const std::size_t pos = PositionAt(at);
    const bool shift = (e->modifiers() & Qt::ShiftModifier) != 0;
    // Qt has no event for a third click, so a press soon enough after the double click counts as
    // one.
    if (FDoubleClickTime != 0 &&
        e->timestamp() - FDoubleClickTime <= static_cast<ulong>(QApplication::doubleClickInterval())) {
        // A third click: the line, with its break.
        FDoubleClickTime = 0;
        const std::size_t line = FModel.LineOf(pos);
        const std::size_t end = line + 1 < FModel.LineCount() ? FModel.LineStart(line + 1) : FModel.Size();
        SetSelection(FModel.LineStart(line), end);
        SelectionChanged();
        return;
    }
    FDoubleClickTime = 0;
    // The selection is kept until it is clear whether this is a drag or a click; the release
    // settles the click. A press right at the selection's end is outside it.
    if (!shift && HasSelection() && pos >= SelectionStart() && pos < SelectionEnd()) {
        FMaybeDrag = true; // a press in the selection may start dragging it
        FPressAt = at;
        return;
    }
    FSelecting = true;
    MoveTo(pos, shift);
}

void TMemoView::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends the second press of a quick pair as a double click only, so for other buttons it is
    // handled as the press it is.
    if (e->button() != Qt::LeftButton) {
        mousePressEvent(e);
        return;
    }
    const std::size_t pos = PositionAt(e->position().toPoint());
    FWordFrom = WordStart(pos);
    // Measured from the word's start, not from pos: past the end of "foo bar" pos is 7, and the
    // word is still 4 to 7.
    FWordTo = WordEnd(FWordFrom);
    SetSelection(FWordFrom, FWordTo);
    FWordSelecting = true;
    FSelecting = true;
    FMaybeDrag = false;
    // Zero stands for no double click, so a timestamp of 0 is kept as 1.
    FDoubleClickTime = std::max<ulong>(1, e->timestamp());
    SelectionChanged();
}

void TMemoView::mouseMoveEvent(QMouseEvent* e)
{
    if ((e->buttons() & Qt::LeftButton) == 0)
        return;
    const QPoint at = e->position().toPoint();
    if (FMaybeDrag) {
        if ((at - FPressAt).manhattanLength() >= QApplication::startDragDistance()) {
            FMaybeDrag = false;
            StartDrag();
        }
        return;
    }
    if (!FSelecting)
        return;
    // With wrapping on, leaving the view at the side does not start the scrolling.
    const bool sideways = !FWrap && (at.x() < 0 || at.x() > viewport()->width());
    if (at.y() < 0 || at.y() > viewport()->height() || sideways) {
        // The timer goes on selecting while the mouse is held still outside the view. It is not
        // started again at each move, which would put off its next tick.
        if (!FAutoScroll.isActive())
            FAutoScroll.start(50, this);
    } else {
        FAutoScroll.stop();
    }
    const std::size_t pos = PositionAt(at);
    if (FWordSelecting) {
        // By words, the first word kept whole.
        if (pos < FWordFrom)
            SetSelection(FWordTo, WordStart(pos));
        else
            SetSelection(FWordFrom, std::max(FWordTo, WordEnd(pos)));
        return;
    }
    MoveTo(pos, true);
}

void TMemoView::mouseReleaseEvent(QMouseEvent* e)
{
    FAutoScroll.stop();
    if (e->button() != Qt::LeftButton)
        return;
    // The press in the selection never became a drag, so it counts as a click: the caret goes
    // there and the selection is dropped.
    if (FMaybeDrag) {
        FMaybeDrag = false;
        MoveTo(PositionAt(e->position().toPoint()), false);
    }
    FSelecting = false;
    FWordSelecting = false;
    SelectionChanged();
}

// Tab is a key of the area's own where it wants tabs (unless read-only), as in Qt's own edit areas.
bool TMemoView::focusNextPrevChild(bool next)
{
    // False tells Qt that the focus did not move, and the Tab then reaches keyPressEvent. Ctrl+Tab
    // calls the base class there directly, and so gets past this.
    if (WantTabs && !ReadOnly)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void TMemoView::focusInEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusInEvent(e);
    RestartBlink();
}

void TMemoView::focusOutEvent(QFocusEvent* e)
{
    QAbstractScrollArea::focusOutEvent(e);
    // What is typed after the focus returns starts an undo step of its own.
    FModel.CloseStep();
    FBlink.stop();
    viewport()->update();
}

void TMemoView::timerEvent(QTimerEvent* e)
{
    if (e->timerId() == FBlink.timerId()) {
        FCaretOn = !FCaretOn;
        viewport()->update();
    } else if (e->timerId() == FIdleWrap.timerId()) {
        // The timer keeps ticking for as long as WrapWhileIdle returns true.
        if (!WrapWhileIdle())
            FIdleWrap.stop();
    } else if (e->timerId() == FAutoScroll.timerId()) {
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        if (at.y() < 0 || at.y() >= viewport()->height())
            ScrollRows(at.y() < 0 ? -1 : 1);
        // After the scroll the point is brought back to the view's top or bottom edge, so the
        // selection grows to the row just shown. The x is left as it is, outside the view or not.
        MoveTo(PositionAt(QPoint(at.x(), std::clamp(at.y(), 0, viewport()->height() - 1))), true);
    } else {
        QAbstractScrollArea::timerEvent(e);
    }
}
