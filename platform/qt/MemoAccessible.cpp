// The edit area as assistive technology reads it: its text, caret, selection and lines in the text's own
// offsets (the display cuts left out), and notices of each change, bounded for a big text.
#include "platform/qt/AccessibleText_p.h"
#include "platform/qt/LongLines_p.h"
#include "platform/qt/MemoAccessible_p.h"

#include <algorithm>
#include <utility>

#include <QAccessibleWidget>
#include <QHash>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>

namespace {

struct TAccessibleEdit {
    const TCutMap* Cuts;
    std::function<void(const QString&)> Insert;
};

// Keyed by the edit's address, so an entry must go when its edit is destroyed; MakeTextAccessible
// sees to both ends.
QHash<const QObject*, TAccessibleEdit>& Edits()
{
    static QHash<const QObject*, TAccessibleEdit> edits;
    return edits;
}

// The pointer leads into the table and holds only until the table next changes, so use it at once
// or copy the entry. Null means the object was never registered or is gone.
const TAccessibleEdit* Known(const QObject* object)
{
    const auto it = Edits().constFind(object);
    return it == Edits().cend() ? nullptr : &*it;
}

// The text of the document's range [from, to) without its cuts, breaks as '\n'.
QString TextOf(const QPlainTextEdit* edit, const TCutMap& cuts, int from, int to)
{
    QTextCursor range(edit->document());
    range.setPosition(from);
    range.setPosition(to, QTextCursor::KeepAnchor);
    // Without a cut in the range the cursor's own text is already right; otherwise
    // SelectedLineText leaves the cuts out.
    QString text = cuts.CutsIn(from, to) == 0 ? range.selectedText() : SelectedLineText(range);
    // QTextCursor gives block breaks as U+2029, not as a newline.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

class TTextAccessible final : public QAccessibleWidget,
                              public QAccessibleTextInterface,
                              public QAccessibleEditableTextInterface {
public:
    TTextAccessible(QPlainTextEdit* edit, TAccessibleEdit known)
        : QAccessibleWidget(edit, QAccessible::EditableText), FEdit(edit), FKnown(std::move(known))
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The casts matter: with several bases, each interface lies at its own address within the
        // object, and a void pointer to the object itself would be read as the wrong one.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.multiLine = true;
        s.selectableText = true;
        s.readOnly = FEdit->isReadOnly();
        s.editable = !FEdit->isReadOnly();
        return s;
    }

    // The text interface, in offsets of the text without its cuts.
    int characterCount() const override { return Units(); }

    QString text(int startOffset, int endOffset) const override
    {
        // Range has already turned the offsets into document positions, so they must not be mapped
        // again.
        const auto [from, to] = Range(startOffset, endOffset);
        return from < to ? TextOf(FEdit, Cuts(), from, to) : QString();
    }

    int cursorPosition() const override { return Cuts().ToText(FEdit->textCursor().position()); }
    // An empty selection is a bare caret, so this also drops any selection there was.
    void setCursorPosition(int position) override { Select(position, position); }

    int selectionCount() const override { return FEdit->textCursor().hasSelection() ? 1 : 0; }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const QTextCursor c = FEdit->textCursor();
        *startOffset = *endOffset = 0;
        // The edit has at most one selection, so index 0 is the only valid one; any other leaves
        // both offsets at 0.
        if (selectionIndex != 0 || !c.hasSelection())
            return;
        *startOffset = Cuts().ToText(c.selectionStart());
        *endOffset = Cuts().ToText(c.selectionEnd());
    }
    // With room for one selection only, adding one replaces the one there is.
    void addSelection(int startOffset, int endOffset) override { Select(startOffset, endOffset); }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Select(startOffset, endOffset);
    }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex != 0)
            return;
        QTextCursor c = FEdit->textCursor();
        c.clearSelection();
        FEdit->setTextCursor(c);
    }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        // Unit maps its offset without checking it, so the clamp has to come first.
        return Unit(Clamp(offset), boundaryType, startOffset, endOffset);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override
    {
        return UnitBefore(UnitAt(), Clamp(offset), boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override
    {
        return UnitAfter(UnitAt(), Units(), Clamp(offset), boundaryType, startOffset, endOffset);
    }

    QRect characterRect(int offset) const override
    {
        QTextCursor c(FEdit->document());
        c.setPosition(Cuts().ToDocument(Clamp(offset)));
        QRect r = FEdit->cursorRect(c);
        c.movePosition(QTextCursor::NextCharacter);
        const QRect next = FEdit->cursorRect(c);
        // A caret's rectangle says nothing of the character's width, so that comes from the next
        // caret position: lefts of 40 and 48 give a right edge of 47, 8 pixels in all. At the end
        // of a row the next position has another top, and the caret's own width stays.
        if (next.top() == r.top() && next.left() > r.left())
            r.setRight(next.left() - 1);
        return {FEdit->viewport()->mapToGlobal(r.topLeft()), r.size()};
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QPoint at = FEdit->viewport()->mapFromGlobal(point);
        // A point outside the viewport has no character under it, though cursorForPosition would
        // still give the nearest one.
        if (!FEdit->viewport()->rect().contains(at))
            return -1;
        return Cuts().ToText(FEdit->cursorForPosition(at).position());
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        // The edit scrolls to its caret; the caret goes to the substring's end and then its start, so that
        // as much of it shows as fits.
        Select(endIndex, endIndex);
        FEdit->ensureCursorVisible();
        Select(startIndex, startIndex);
        FEdit->ensureCursorVisible();
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        (void)offset;
        *startOffset = 0;
        *endOffset = Units();
        return PlainTextAttributes(FEdit);
    }

    // The editable text interface: text put in goes the way of a paste, so it keeps to the code page and
    // the capacity.
    void deleteText(int startOffset, int endOffset) override { replaceText(startOffset, endOffset, {}); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        // This comes before Select, so a read-only edit keeps its selection as well as its text.
        if (FEdit->isReadOnly())
            return;
        // Insert takes the selection's place, so the range must be selected first. An empty range
        // makes this an insertion, an empty text a deletion.
        Select(startOffset, endOffset);
        FKnown.Insert(text);
    }

private:
    const TCutMap& Cuts() const { return *FKnown.Cuts; }
    int Units() const
    {
        // The document counts a closing paragraph separator that is no part of the text. "abcdef"
        // cut once after "abc" counts 8 characters: less the separator 7, less the cut 6 units.
        const int characters = FEdit->document()->characterCount() - 1;
        return characters - Cuts().CutsIn(0, characters);
    }
    int Clamp(int offset) const { return std::clamp(offset, 0, Units()); }

    // The document range of the text's [startOffset, endOffset), -1 for the end.
    std::pair<int, int> Range(int startOffset, int endOffset) const
    {
        const int units = Units();
        // The end is settled first, since it is the upper bound for the start. With 6 units, (2,
        // -1) becomes [2, 6), and (9, 4) becomes the empty [4, 4).
        if (endOffset < 0 || endOffset > units)
            endOffset = units;
        startOffset = std::clamp(startOffset, 0, endOffset);
        return {Cuts().ToDocument(startOffset), Cuts().ToDocument(endOffset)};
    }

    void Select(int startOffset, int endOffset)
    {
        // textCursor returns a copy, so nothing moves in the edit until setTextCursor. The anchor
        // goes to the start offset and the caret to the end offset.
        QTextCursor c = FEdit->textCursor();
        c.setPosition(Cuts().ToDocument(Clamp(startOffset)));
        c.setPosition(Cuts().ToDocument(Clamp(endOffset)), QTextCursor::KeepAnchor);
        FEdit->setTextCursor(c);
    }

    // The callback holds this object's pointer and must not outlive it.
    TUnitAt UnitAt() const
    {
        return [this](int offset, QAccessible::TextBoundaryType type, int* start, int* end) {
            return Unit(offset, type, start, end);
        };
    }

    // The unit of the given kind around offset; a paragraph is a line of the text, over its cuts.
    QString Unit(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                 int* endOffset) const
    {
        const QTextDocument* document = FEdit->document();
        // The cursor's constructor wants a document it may change; here it only reads.
        QTextCursor c(const_cast<QTextDocument*>(document));
        c.setPosition(Cuts().ToDocument(offset));
        auto [from, to] = QAccessible::qAccessibleTextBoundaryHelper(c, boundaryType);
        // The helper knows only blocks, and a cut line is several of them, so the range is widened
        // back to the block that starts the line and on to the last that continues it.
        if (boundaryType == QAccessible::ParagraphBoundary) {
            QTextBlock first = document->findBlock(from);
            while (ContinuesLine(first) && first.previous().isValid())
                first = first.previous();
            QTextBlock last = document->findBlock(to);
            while (last.next().isValid() && ContinuesLine(last.next()))
                last = last.next();
            // From the line's start to the next one's, its break included.
            from = first.position();
            // A block's length includes its separator. For "abcdef", cut after "abc", followed by
            // a line "gh", the first line ends at 4 + 4 = 8, which is text offset 7, its break
            // included. The last line would end at 8 + 3 = 11, and the minimum takes off the
            // closing separator.
            to = std::min(last.position() + last.length(), document->characterCount() - 1);
        }
        *startOffset = Cuts().ToText(from);
        *endOffset = Cuts().ToText(to);
        return text(*startOffset, *endOffset);
    }

    QPlainTextEdit* FEdit;
    const TAccessibleEdit FKnown; // a copy: the table's entries move as it grows
};

QAccessibleInterface* EditAccessible(const QString& className, QObject* object)
{
    // Qt asks with the object's own class name first and then with those of its base classes, so a
    // subclass of QPlainTextEdit gets here too.
    if (className != QLatin1String("QPlainTextEdit"))
        return nullptr;
    const TAccessibleEdit* known = Known(object);
    return known == nullptr ? nullptr : new TTextAccessible(static_cast<QPlainTextEdit*>(object), *known);
}

// True only while Send passes on a notice made here; Forward reads it to tell such a notice from
// the stock widget's.
bool Sending = false;

bool IsTextNotice(QAccessible::Event type)
{
    switch (type) {
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
        return true;
    default:
        return false;
    }
}

// Every notice goes on to the platform as it came, but the text notices the stock widget makes for an
// edit known here: the edit sends its own.
void Forward(QAccessibleEvent* event)
{
    if (!Sending && IsTextNotice(event->type()) && Known(event->object()) != nullptr)
        return;
    // With the handler still installed, updateAccessibility would call Forward again without end;
    // with none, the event goes to the platform.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(Forward);
}

void Send(QAccessibleEvent&& event)
{
    // The handler runs within the call, so the flag covers just this event.
    Sending = true;
    QAccessible::updateAccessibility(&event);
    Sending = false;
}

} // namespace

void MakeTextAccessible(QPlainTextEdit* edit, const TCutMap* cuts, std::function<void(const QString&)> insert)
{
    // The initializer of a static runs once, so the factory and the handler are installed with the
    // first edit and serve all later ones.
    static const bool installed =
        (QAccessible::installFactory(EditAccessible), QAccessible::installUpdateHandler(Forward), true);
    (void)installed;
    Edits().insert(edit, TAccessibleEdit{cuts, std::move(insert)});
    // Without this, a later object at the same address would be taken for this edit, with a cut
    // map that may be gone.
    QObject::connect(edit, &QObject::destroyed, [edit] { Edits().remove(edit); });
}

void NotifyTextChange(QPlainTextEdit* edit, int offset, int removed, int from, int to)
{
    const TAccessibleEdit* known = Known(edit);
    // The stock widget counts the paragraph that ends every document as part of a whole new text.
    to = std::min(to, edit->document()->characterCount() - 1);
    // The limits are checked before any text is copied, so a big change costs nothing and goes
    // unannounced.
    if (!QAccessible::isActive() || known == nullptr || removed > NoticeLimit || to - from > NoticeLimit)
        return;
    const QString inserted = from < to ? TextOf(edit, *known->Cuts, from, to) : QString();
    // A range that holds nothing but a cut gives an empty text, and so no notice.
    if (removed == 0 && inserted.isEmpty())
        return;
    // The old text has left the document by now and only its length is known: 3 removed units
    // become three spaces.
    const QString gone(removed, QLatin1Char(' ')); // its units, as the stock widget gives them
    if (removed == 0)
        Send(QAccessibleTextInsertEvent(edit, offset, inserted));
    else if (inserted.isEmpty())
        Send(QAccessibleTextRemoveEvent(edit, offset, gone));
    else
        Send(QAccessibleTextUpdateEvent(edit, offset, gone, inserted));
}

void NotifyTextReplaced(QPlainTextEdit* edit, int removed)
{
    // The caret's notice follows even when the text's is left out for its size.
    NotifyTextChange(edit, 0, removed, 0, edit->document()->characterCount() - 1);
    NotifyCaret(edit);
}

void NotifyCaret(QPlainTextEdit* edit)
{
    const TAccessibleEdit* known = Known(edit);
    if (QAccessible::isActive() && known != nullptr)
        Send(QAccessibleTextCursorEvent(edit, known->Cuts->ToText(edit->textCursor().position())));
}

void NotifySelection(QPlainTextEdit* edit)
{
    const TAccessibleEdit* known = Known(edit);
    if (!QAccessible::isActive() || known == nullptr)
        return;
    const QTextCursor c = edit->textCursor();
    // Start and end come in text order, whichever end the caret is at; without a selection both
    // are the caret's offset.
    Send(QAccessibleTextSelectionEvent(edit, known->Cuts->ToText(c.selectionStart()),
                                       known->Cuts->ToText(c.selectionEnd())));
}
