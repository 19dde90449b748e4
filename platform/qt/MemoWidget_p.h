#pragma once
// Private to the Qt backend: the edit area's widget, a QPlainTextEdit that keeps to the code page what the
// user types or pastes and makes Shift+Enter an ordinary line break, so the text holds only what the file
// held and what the user can see. Its parts, a file each:
//
//   MemoWidget.cpp    the text set and read, the ways text comes in (keys, input methods, pastes and
//                     drops) and what the capacity lets in, the notices to assistive technology
//   MemoCuts.cpp      editing where long lines are cut for display: the cut is no character
//   MemoNulMarks.cpp  the NUL bytes of the text, drawn as marks of their own

#include "platform/qt/LongLines_p.h"

#include <cstddef>
#include <utility>

#include <QKeyEvent>
#include <QPlainTextEdit>

class TMemo;

inline bool IsEnter(const QKeyEvent* e)
{
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

class TMemoWidget final : public QPlainTextEdit {
public:
    explicit TMemoWidget(TMemo* memo);

    // Whether any line has been cut for display since the text was last set.
    bool HasCuts = false;
    // A NUL byte of the text: the escape of byte 0, drawn as a mark that no typed character looks like.
    static constexpr QChar NulMark{char16_t{0xDC00}};
    // Whether the text set last held a NUL; only then are the marks looked for when painting.
    bool HasNuls = false;

    // The text without the cuts, U+2029 at each line break.
    QString Text() const { return HasCuts ? LineText(document()) : document()->toRawText(); }

    // Replaces the text (breaks of any kind), its long lines cut for display; nuls: it holds NUL marks.
    void SetText(QString&& text, bool nuls);

    // Text put in as a paste puts it in: the capacity and the code page hold, and long lines are cut.
    // What would pass the capacity is not inserted at all, and that is said in a box.
    void Paste(QString text);

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // A key or a composition as the code page and the capacity let it in (MemoWidget.cpp).
    void KeyPress(QKeyEvent* e);
    void InputMethod(QInputMethodEvent* e);

    // Over each NUL of the lines in view: a box in the text's colour, a "0" in the background's.
    void PaintNulMarks();

    // The range a key would remove: the selection, or the character or word beside the cursor.
    std::pair<int, int> RemovedBy(QKeyEvent* e) const;
    // Deleting or moving over a cut as if it were not there: at a cut, the stock widget would delete or
    // step over the block break, which is no character of the text. True when the key was taken here.
    bool KeyAtCut(QKeyEvent* e);

    // The text a key inserts, as far as the capacity is concerned: none for a control character.
    static QString TypedText(const QString& text);
    // Whether the text stays within the capacity when text (line breaks of any kind) replaces what
    // the cursor selects.
    bool RoomFor(QStringView text, const QTextCursor& at) const;
    bool RoomFor(QStringView text) const { return RoomFor(text, textCursor()); }
    // The bytes text gives once inserted, each CR LF, lone CR, lone LF and paragraph separator a break.
    static std::size_t InsertedSize(QStringView text);
    // The bytes of the text the cursor selects.
    std::size_t SelectedSize(const QTextCursor& at) const;

    // Keeps the cut map to the document's changes, and tells assistive technology of each in the text's
    // own offsets. A whole text set is told as one change of its own.
    void Watch();

    TMemo* FMemo; // the memo deletes this widget before it goes
    TCutMap FCuts;
    bool FSetting = false;
};
