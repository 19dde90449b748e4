// The edit area's widget: its text set and read, the ways text comes in (keys, input methods, pastes and
// drops) kept to the code page and reported to the memo's capacity rule, and the notices that keep
// assistive technology to the text.
#include "platform/Backend_p.h"
#include "platform/StdCtrls.h"
#include "platform/qt/MemoAccessible_p.h"
#include "platform/qt/MemoWidget_p.h"
#include "platform/qt/TextConversion_p.h"

#include <QApplication>
#include <QMimeData>
#include <QScopedValueRollback>
#include <QTextDocument>

TMemoWidget::TMemoWidget(TMemo* memo) : FMemo(memo)
{
    MakeTextAccessible(this, &FCuts, [this](const QString& text) { Paste(text); });
    QObject::connect(this, &QPlainTextEdit::cursorPositionChanged, this, [this] { NotifyCaret(this); });
    QObject::connect(this, &QPlainTextEdit::selectionChanged, this, [this] { NotifySelection(this); });
    Watch();
}

void TMemoWidget::SetText(QString&& text, bool nuls)
{
    HasNuls = nuls;
    const int units = document()->characterCount() - 1 - FCuts.CutsIn(0, document()->characterCount());
    {
        const QScopedValueRollback<bool> setting(FSetting, true); // told below, as one change
        HasCuts = SetLineText(this, std::move(text), FCuts);
    }
    NotifyTextReplaced(this, units);
}

void TMemoWidget::Paste(QString text)
{
    Dispatch([&] {
        text.remove(QChar(0));
        // A pasted paragraph or line separator is a line break, as typed.
        text.replace(QChar::LineSeparator, QLatin1Char('\n'));
        text = FitToCodePage(text);
        if (FMemo != nullptr)
            FMemo->CheckInsert(InsertedSize(text), static_cast<std::size_t>(text.count(QLatin1Char('\n'))),
                               [this] { return SelectedSize(textCursor()); });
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

void TMemoWidget::KeyPress(QKeyEvent* e)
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

void TMemoWidget::InputMethod(QInputMethodEvent* e)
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
void TMemoWidget::insertFromMimeData(const QMimeData* source)
{
    Dispatch([&] {
        if (source != nullptr && source->hasText())
            Paste(source->text());
    });
}

QString TMemoWidget::TypedText(const QString& text)
{
    for (QChar c : text)
        if (c.category() == QChar::Other_Control && c != u'\t')
            return {};
    return text;
}

bool TMemoWidget::RoomFor(QStringView text, const QTextCursor& at) const
{
    if (FMemo == nullptr)
        return true;
    return FMemo->CanInsert(InsertedSize(text), [&] { return SelectedSize(at); });
}

std::size_t TMemoWidget::InsertedSize(QStringView text)
{
    QString inserted = text.toString();
    const QString paragraph(QChar::ParagraphSeparator);
    inserted.replace(QStringLiteral("\r\n"), paragraph);
    inserted.replace(QLatin1Char('\r'), paragraph);
    inserted.replace(QLatin1Char('\n'), paragraph);
    return EncodedSize(inserted, true);
}

std::size_t TMemoWidget::SelectedSize(const QTextCursor& at) const
{
    return EncodedSize(HasCuts ? SelectedLineText(at) : at.selectedText(), true);
}

void TMemoWidget::Watch()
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
