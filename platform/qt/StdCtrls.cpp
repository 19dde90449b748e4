// TButton over QPushButton and TMemo over QPlainTextEdit.
#include "platform/StdCtrls.h"

#include "platform/Backend_p.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/LongLines_p.h"
#include "platform/qt/MemoAccessible_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

bool IsEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

// A push button as a form's buttons behave: drawn as the default button while it has the focus, where
// Enter without Shift, Ctrl or Alt clicks it; the arrow keys move the focus through the tab order.
class TButtonWidget final : public QPushButton {
public:
    TButtonWidget()
    {
        setAutoDefault(true);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
        if (IsEnter(e)) {
            if (mods == Qt::NoModifier && !e->isAutoRepeat())
                click();
            return;
        }
        switch (e->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            MoveFocusInForm(this, false);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            MoveFocusInForm(this, true);
            return;
        default:
            QPushButton::keyPressEvent(e);
        }
    }
};

// The edit area's widget: keeps to the code page what the user types or pastes, and makes Shift+Enter an
// ordinary line break, so the text holds only what the file held and what the user can see.
class TMemoWidget final : public QPlainTextEdit {
public:
    explicit TMemoWidget(TMemo* memo) : FMemo(memo)
    {
        MakeTextAccessible(this, &FCuts, [this](const QString& text) { Paste(text); });
        QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { NotifyCaret(this); });
        QObject::connect(this, &QPlainTextEdit::selectionChanged, this, [this] { NotifySelection(this); });
        Watch();
    }

    // Whether any line has been cut for display since the text was last set.
    bool HasCuts = false;
    // A NUL byte of the text: the escape of byte 0, drawn as a mark that no typed character looks like.
    static constexpr QChar NulMark{char16_t{0xDC00}};
    // Whether the text set last held a NUL; only then are the marks looked for when painting.
    bool HasNuls = false;

    // The text without the cuts, U+2029 at each line break.
    QString Text() const { return HasCuts ? LineText(document()) : document()->toRawText(); }

    // Replaces the text (breaks of any kind), its long lines cut for display; nuls: it holds NUL marks.
    void SetText(QString&& text, bool nuls)
    {
        HasNuls = nuls;
        const int units = document()->characterCount() - 1 - FCuts.CutsIn(0, document()->characterCount());
        {
            const QScopedValueRollback<bool> setting(FSetting, true); // told below, as one change
            HasCuts = SetLineText(this, std::move(text), FCuts);
        }
        NotifyTextReplaced(this, units);
    }

    // Text put in as a paste puts it in: the capacity and the code page hold, and long lines are cut.
    // What would pass the capacity is not inserted at all, and that is said in a box.
    void Paste(QString text)
    {
        Dispatch([&] {
            text.remove(QChar(0));
            // A pasted paragraph or line separator is a line break, as typed.
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            text = FitToCodePage(text);
            if (!RoomFor(text))
                throw EInvalidOperation("Text exceeds memo capacity");
            TMemo::CheckMemoryFor(static_cast<std::size_t>(text.size()),
                                  static_cast<std::size_t>(text.count(QLatin1Char('\n'))));
            QTextCursor cursor = textCursor();
            cursor.beginEditBlock();
            if (HasCuts)
                PrepareRemoval(document(), cursor.selectionStart(), cursor.selectionEnd());
            HasCuts = InsertLineText(cursor, text) || HasCuts;
            cursor.endEditBlock();
            setTextCursor(cursor);
            ensureCursorVisible();
        });
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QPlainTextEdit::paintEvent(e);
        if (HasNuls)
            PaintNulMarks();
    }

    void keyPressEvent(QKeyEvent* e) override
    {
        if (!HasCuts) {
            KeyPress(e);
            return;
        }
        if (KeyAtCut(e))
            return;
        // A removal that merges blocks keeps the marks right when it is held in one edit with their repair.
        const auto [from, to] = RemovedBy(e);
        if (!RemovalNeedsRepair(document(), from, to)) {
            KeyPress(e);
            return;
        }
        QTextCursor edit(document());
        edit.beginEditBlock();
        PrepareRemoval(document(), from, to);
        KeyPress(e);
        edit.endEditBlock();
    }

    void KeyPress(QKeyEvent* e)
    {
        Qt::KeyboardModifiers modifiers = e->modifiers();
        if (IsEnter(e)) {
            if (FMemo == nullptr || !FMemo->WantReturns()) {
                e->ignore();
                return;
            }
            modifiers &= ~Qt::ShiftModifier;
        }
        // The key's text as the code page holds it, a surrogate pair too; the stock widget then decides
        // whether the key inserts it.
        const QString fitted = FitToCodePage(e->text());
        if (!isReadOnly() && !RoomFor(IsEnter(e) ? QString(QChar::ParagraphSeparator) : TypedText(fitted))) {
            QApplication::beep();
            return;
        }
        if (modifiers == e->modifiers() && fitted == e->text()) {
            QPlainTextEdit::keyPressEvent(e);
        } else {
            QKeyEvent copy(e->type(), e->key(), modifiers, e->nativeScanCode(), e->nativeVirtualKey(),
                           e->nativeModifiers(), fitted, e->isAutoRepeat(), static_cast<quint16>(e->count()),
                           e->device());
            QPlainTextEdit::keyPressEvent(&copy);
            e->setAccepted(copy.isAccepted());
        }
        if (HasCuts && IsEnter(e))
            MarkNewLine(textCursor());
    }

    // A move of text within the edit area by drag and drop is a copy where lines are cut, so that no removal
    // escapes the repair of the marks.
    void dropEvent(QDropEvent* e) override
    {
        if (HasCuts && e->source() == this && e->dropAction() == Qt::MoveAction)
            e->setDropAction(Qt::CopyAction);
        QPlainTextEdit::dropEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        QMenu* menu = createStandardContextMenu(e->pos());
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // Cut and Delete remove the selection with the marks repaired, as the keys do.
        for (QAction* action : menu->actions()) {
            const bool cut = action->objectName() == QLatin1String("edit-cut");
            if (!HasCuts || (!cut && action->objectName() != QLatin1String("edit-delete")))
                continue;
            QObject::disconnect(action, &QAction::triggered, nullptr, nullptr);
            QObject::connect(action, &QAction::triggered, this, [this, cut] {
                if (cut)
                    copy();
                QTextCursor cursor = textCursor();
                cursor.beginEditBlock();
                PrepareRemoval(document(), cursor.selectionStart(), cursor.selectionEnd());
                cursor.removeSelectedText();
                cursor.endEditBlock();
                setTextCursor(cursor);
            });
        }
        menu->popup(e->globalPos());
    }

    // A copy, a cut or a drag: the selection as it is in the text, without the cuts.
    QMimeData* createMimeDataFromSelection() const override
    {
        if (!HasCuts)
            return QPlainTextEdit::createMimeDataFromSelection();
        QString text = SelectedLineText(textCursor());
        text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        auto* mime = new QMimeData;
        mime->setText(text);
        return mime;
    }

    void inputMethodEvent(QInputMethodEvent* e) override
    {
        // A composition takes the selection's place; where lines are cut, with the marks repaired.
        QTextCursor edit = textCursor();
        if (!HasCuts || !edit.hasSelection()) {
            InputMethod(e);
            return;
        }
        edit.beginEditBlock();
        PrepareRemoval(document(), edit.selectionStart(), edit.selectionEnd());
        InputMethod(e);
        edit.endEditBlock();
    }

    void InputMethod(QInputMethodEvent* e)
    {
        QString fitted = FitToCodePage(e->commitString());
        QTextCursor replaced = textCursor();
        if (e->replacementLength() != 0) {
            replaced.setPosition(replaced.selectionStart() + e->replacementStart());
            replaced.setPosition(replaced.position() + e->replacementLength(), QTextCursor::KeepAnchor);
        }
        if (!RoomFor(fitted, replaced)) {
            QApplication::beep();
            fitted.clear(); // the composition ends, and nothing is inserted
        }
        if (fitted == e->commitString()) {
            QPlainTextEdit::inputMethodEvent(e);
            return;
        }
        QInputMethodEvent copy(e->preeditString(), e->attributes());
        copy.setCommitString(fitted, e->replacementStart(), e->replacementLength());
        QPlainTextEdit::inputMethodEvent(&copy);
    }

    // A paste or a drop. Also reached from paste() outside any event, so it runs through Dispatch as notify
    // does.
    void insertFromMimeData(const QMimeData* source) override
    {
        Dispatch([&] {
            if (source != nullptr && source->hasText())
                Paste(source->text());
        });
    }

private:
    // Over each NUL of the lines in view: a box in the text's colour, a "0" in the background's.
    void PaintNulMarks()
    {
        QPainter painter(viewport());
        QFont small = font();
        small.setPixelSize(std::max(6, QFontMetrics(font()).height() * 2 / 3));
        painter.setFont(small);
        QColor box = palette().color(QPalette::Text);
        box.setAlpha(170);
        const QPointF offset = contentOffset();
        const int bottom = viewport()->height();
        for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
            const QRectF area = blockBoundingGeometry(block).translated(offset);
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
                const QRectF cell(area.left() + std::min(left, right), area.top() + line.y(),
                                  std::max<qreal>(std::abs(right - left), 4), line.height());
                painter.fillRect(cell.adjusted(0, 1, 0, -1), box);
                painter.setPen(palette().color(QPalette::Base));
                painter.drawText(cell, Qt::AlignCenter, QStringLiteral("0"));
            }
        }
    }

    // The range a key would remove: the selection, or the character or word beside the cursor.
    std::pair<int, int> RemovedBy(QKeyEvent* e) const
    {
        QTextCursor cursor = textCursor();
        if (cursor.hasSelection()) {
            const bool edits = e->key() == Qt::Key_Backspace || e->matches(QKeySequence::Delete) ||
                               e->matches(QKeySequence::Cut) || !TypedText(e->text()).isEmpty() || IsEnter(e);
            return edits ? std::pair(cursor.selectionStart(), cursor.selectionEnd()) : std::pair(0, 0);
        }
        const int at = cursor.position();
        if (e->matches(QKeySequence::DeleteStartOfWord))
            cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        else if (e->matches(QKeySequence::DeleteEndOfWord))
            cursor.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
        else if (e->key() == Qt::Key_Backspace)
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
        else if (e->matches(QKeySequence::Delete))
            cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        else
            return {at, at};
        return {cursor.selectionStart(), cursor.selectionEnd()};
    }

    // Deleting or moving over a cut as if it were not there: at a cut, the stock widget would delete or
    // step over the block break, which is no character of the text. True when the key was taken here.
    bool KeyAtCut(QKeyEvent* e)
    {
        QTextCursor cursor = textCursor();
        const bool afterCut = cursor.atBlockStart() && ContinuesLine(cursor.block());
        const bool beforeCut =
            cursor.atBlockEnd() && cursor.block().next().isValid() && ContinuesLine(cursor.block().next());
        if (!afterCut && !beforeCut)
            return false;
        const bool select =
            e->matches(QKeySequence::SelectPreviousChar) || e->matches(QKeySequence::SelectNextChar);
        const auto mode = select ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor;
        if (isReadOnly() && !select && !e->matches(QKeySequence::MoveToPreviousChar) &&
            !e->matches(QKeySequence::MoveToNextChar))
            return false;
        if (!cursor.hasSelection() && (e->key() == Qt::Key_Backspace && afterCut)) {
            cursor.movePosition(QTextCursor::PreviousCharacter);
            cursor.deletePreviousChar();
        } else if (!cursor.hasSelection() && e->matches(QKeySequence::Delete) && beforeCut) {
            cursor.movePosition(QTextCursor::NextCharacter);
            cursor.deleteChar();
        } else if ((e->matches(QKeySequence::MoveToPreviousChar) && !cursor.hasSelection()) ||
                   e->matches(QKeySequence::SelectPreviousChar)) {
            if (!afterCut)
                return false;
            cursor.movePosition(QTextCursor::PreviousCharacter, mode, 2);
        } else if ((e->matches(QKeySequence::MoveToNextChar) && !cursor.hasSelection()) ||
                   e->matches(QKeySequence::SelectNextChar)) {
            if (!beforeCut)
                return false;
            cursor.movePosition(QTextCursor::NextCharacter, mode, 2);
        } else {
            return false;
        }
        setTextCursor(cursor);
        ensureCursorVisible();
        return true;
    }

    // The text a key inserts, as far as the capacity is concerned: none for a control character.
    static QString TypedText(const QString& text)
    {
        for (QChar c : text)
            if (c.category() == QChar::Other_Control && c != u'\t')
                return {};
        return text;
    }

    // Whether the text stays within the capacity when text (line breaks of any kind) replaces what
    // the cursor selects. Counted exactly only where a bound on the text's bytes cannot tell.
    bool RoomFor(QStringView text, const QTextCursor& at) const
    {
        if (FMemo == nullptr || text.isEmpty())
            return true;
        const std::size_t capacity = FMemo->Capacity();
        const std::size_t added = InsertedSize(text);
        const TCodePage& cp = TCodePage::System();
        const std::size_t perUnit = cp.IsUtf8() ? 3 : cp.IsSingleByte() ? 2 : 4;
        const auto units = static_cast<std::size_t>(document()->characterCount() - 1);
        if (added <= capacity && units <= (capacity - added) / perUnit)
            return true;
        const std::size_t removed = EncodedSize(HasCuts ? SelectedLineText(at) : at.selectedText(), true);
        const std::size_t held = FMemo->GetTextLen();
        return added <= capacity && held - removed <= capacity - added;
    }
    bool RoomFor(QStringView text) const { return RoomFor(text, textCursor()); }

    // The bytes text gives once inserted, each CR LF, lone CR, lone LF and paragraph separator a break.
    static std::size_t InsertedSize(QStringView text)
    {
        QString inserted = text.toString();
        const QString paragraph(QChar::ParagraphSeparator);
        inserted.replace(QStringLiteral("\r\n"), paragraph);
        inserted.replace(QLatin1Char('\r'), paragraph);
        inserted.replace(QLatin1Char('\n'), paragraph);
        return EncodedSize(inserted, true);
    }

    // Keeps the cut map to the document's changes, and tells assistive technology of each in the text's
    // own offsets. A whole text set is told as one change of its own.
    void Watch()
    {
        QObject::connect(document(), &QTextDocument::contentsChange, this,
                         [this](int at, int removed, int added) {
                             if (FSetting)
                                 return; // the map is set with the text
                             const int offset = FCuts.ToText(at);
                             const int wasCut = FCuts.Update(document(), at, removed, added).first;
                             if (!TMarkEdit::Active())
                                 NotifyTextChange(this, offset, removed - wasCut, at, at + added);
                         });
    }

    TMemo* FMemo; // the memo deletes this widget before it goes
    TCutMap FCuts;
    bool FSetting = false;
};

QPlainTextEdit* EditOf(const TMemo* memo)
{
    return static_cast<QPlainTextEdit*>(WidgetOf(memo));
}

// The document's raw text encoded a slice at a time, so that no encoded copy of a big text is held:
// take(bytes) for each slice, stopping when it returns false. A slice never splits a surrogate pair.
template <class Take> void ForEachEncodedSlice(const QString& raw, Take take)
{
    constexpr qsizetype Slice = qsizetype{1} << 16;
    for (qsizetype at = 0; at < raw.size();) {
        qsizetype end = std::min(raw.size(), at + Slice);
        if (end < raw.size() && raw.at(end - 1).isHighSurrogate())
            --end;
        if (!take(EncodeAnsi(QStringView(raw).sliced(at, end - at), true)))
            return;
        at = end;
    }
}

TMemoWidget* MemoWidgetOf(const TMemo* memo)
{
    return static_cast<TMemoWidget*>(WidgetOf(memo));
}

// Sets the bytes' text as the edit area holds it: each NUL byte as its mark, which encodes back to the byte.
// The bytes are released, where they are owned, once decoded.
void SetDecoded(TMemo& memo, std::string_view bytes, std::string* owner = nullptr)
{
    const bool nuls = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
    QString text = DecodeAnsi(bytes);
    if (owner != nullptr)
        std::string().swap(*owner);
    if (nuls)
        text.replace(QChar(0), TMemoWidget::NulMark);
    MemoWidgetOf(&memo)->SetText(std::move(text), nuls);
}

std::size_t BreaksIn(std::string_view text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

} // namespace

namespace backend {

TControlHandlePtr CreateButtonHandle(TButton& button)
{
    auto* widget = new TButtonWidget;
    // Dispatch here as in notify: the program may click() outside any event, and no failure may unwind
    // through the signal's frames.
    QObject::connect(widget, &QPushButton::clicked, widget,
                     [&button] { Dispatch([&button] { button.Click(); }); });
    return TControlHandlePtr(new TControlHandle(widget, &button));
}

TControlHandlePtr CreateMemoHandle(TMemo& memo)
{
    auto* edit = new TMemoWidget(&memo);
    edit->setTabChangesFocus(!memo.WantTabs());
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // No label stands beside the edit area for a screen reader to name it by; it is named, like the window,
    // in Russian. A reader says the role "текст" itself: neither the name nor the hint repeats it.
    edit->setAccessibleName(QStringLiteral("Содержимое файла"));
    edit->setAccessibleDescription(QStringLiteral("Строки переносятся по ширине; Tab переходит к кнопкам"));
    // The selection is not shown while the area has no focus.
    QPalette p = edit->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    edit->setPalette(p);
    // Likewise for a change signalled outside any event, a text the program sets.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [&memo] {
        Dispatch([&memo] {
            if (memo.OnChange)
                memo.OnChange(&memo);
        });
    });
    return TControlHandlePtr(new TControlHandle(edit, &memo));
}

bool SetMemoText(TMemo& memo, std::string_view text)
{
    TMemo::CheckMemoryFor(text.size(), BreaksIn(text));
    SetDecoded(memo, text);
    return true;
}

bool TakeMemoText(TMemo& memo, std::string&& text, std::size_t end)
{
    const std::string_view bytes = std::string_view(text).substr(0, end);
    TMemo::CheckMemoryFor(bytes.size(), BreaksIn(bytes), text.capacity());
    SetDecoded(memo, bytes, &text);
    return true;
}

bool MemoKeepsNul()
{
    return true;
}

bool MemoModified(const TMemo& memo)
{
    return EditOf(&memo)->document()->isModified();
}

void SetMemoModified(TMemo& memo, bool modified)
{
    EditOf(&memo)->document()->setModified(modified);
}

std::size_t MemoTextLength(const TMemo& memo)
{
    return EncodedSize(MemoWidgetOf(&memo)->Text(), true);
}

std::string MemoText(const TMemo& memo)
{
    return EncodeAnsi(MemoWidgetOf(&memo)->Text(), true);
}

void ForEachMemoSlice(const TMemo& memo, const std::function<void(std::string_view)>& take)
{
    ForEachEncodedSlice(MemoWidgetOf(&memo)->Text(), [&](const std::string& slice) {
        take(slice);
        return true;
    });
}

bool MemoHasText(const TMemo& memo, std::string_view text)
{
    const TMemoWidget* edit = MemoWidgetOf(&memo);
    // Each unit of the raw text gives 1 to 3 bytes in UTF-8, and 1 or 2 (a break) in a single-byte set,
    // where a surrogate pair gives one '?'. A cut is one unit more in the document, and none in the text.
    const auto units = static_cast<std::size_t>(edit->document()->characterCount() - 1);
    const TCodePage& cp = TCodePage::System();
    if (!edit->HasCuts && cp.IsUtf8() && (text.size() < units || text.size() > 3 * units))
        return false;
    if (!edit->HasCuts && cp.IsSingleByte() && (text.size() < (units + 1) / 2 || text.size() > 2 * units))
        return false;
    bool equal = true;
    std::size_t pos = 0;
    ForEachEncodedSlice(edit->Text(), [&](const std::string& slice) {
        equal = text.substr(pos, slice.size()) == slice;
        pos += slice.size();
        return equal;
    });
    return equal && pos == text.size();
}

// The peak of a load into the text document, per byte and per line (bench/MemoryCost.cpp, Qt 6.4): 4.1
// bytes a byte of ASCII in one line, 6.0 in lines of 70, 75 in lines of one character, 2.3 to 3.2 for
// Russian UTF-8: the file's bytes, their decoded copy and the document's own, and some 140 bytes a block.
// A margin on top.
std::size_t MemoMemoryFor(std::size_t bytes, std::size_t breaks)
{
    return bytes / 2 * 9 + breaks * 150;
}

void SetMemoRedraw(TMemo& memo, bool redraw)
{
    EditOf(&memo)->setUpdatesEnabled(redraw);
}

void RepaintMemo(TMemo& memo)
{
    EditOf(&memo)->viewport()->update();
}

void MemoLayoutChanged(TMemo& memo)
{
    QPlainTextEdit* edit = EditOf(&memo);
    edit->setLineWrapMode(memo.WordWrap() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    const TScrollStyle style = memo.ScrollBars();
    const bool vertical = style == TScrollStyle::Vertical || style == TScrollStyle::Both;
    // A wrapped text never scrolls sideways.
    const bool horizontal =
        !memo.WordWrap() && (style == TScrollStyle::Horizontal || style == TScrollStyle::Both);
    edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void MemoStateChanged(TMemo& memo)
{
    EditOf(&memo)->setTabChangesFocus(!memo.WantTabs());
    EditOf(&memo)->setReadOnly(memo.ReadOnly());
}

} // namespace backend
