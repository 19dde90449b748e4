// Editing the edit area where its long lines are cut for display: keys, the context menu's Cut and
// Delete, a composition and a move by drag and drop remove text with the cuts' marks repaired, and the
// cut itself is no character to delete, step over or copy.
#include "platform/qt/MemoWidget_p.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

void TMemoWidget::keyPressEvent(QKeyEvent* e)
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

// A move of text within the edit area by drag and drop is a copy where lines are cut, so that no removal
// escapes the repair of the marks.
void TMemoWidget::dropEvent(QDropEvent* e)
{
    if (HasCuts && e->source() == this && e->dropAction() == Qt::MoveAction)
        e->setDropAction(Qt::CopyAction);
    QPlainTextEdit::dropEvent(e);
}

void TMemoWidget::contextMenuEvent(QContextMenuEvent* e)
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
QMimeData* TMemoWidget::createMimeDataFromSelection() const
{
    if (!HasCuts)
        return QPlainTextEdit::createMimeDataFromSelection();
    QString text = SelectedLineText(textCursor());
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    auto* mime = new QMimeData;
    mime->setText(text);
    return mime;
}

void TMemoWidget::inputMethodEvent(QInputMethodEvent* e)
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

std::pair<int, int> TMemoWidget::RemovedBy(QKeyEvent* e) const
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

bool TMemoWidget::KeyAtCut(QKeyEvent* e)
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
