#pragma once
// What the tests do to the edit area without naming its widget: the stock QPlainTextEdit or the memo's own
// view (FAYLY_MEMO_VIEW=1). Offsets are bytes of the memo's text, as GetText gives it (a break is CR LF).

#include <cstddef>

#include <QAbstractScrollArea>
#include <QString>

class QPlainTextEdit;
class QWidget;
class TMemo;
class TMemoView;

namespace testsupport {

class TMemoDriver {
public:
    explicit TMemoDriver(const TMemo* memo);

    // The widget that takes keys and input methods, and its viewport, which takes the mouse and drops.
    QAbstractScrollArea* Widget() const { return FWidget; }
    QWidget* Viewport() const;
    // The stock widget, for what only it has (nullptr on the view), and the view (nullptr on the stock one).
    QPlainTextEdit* Stock() const { return FStock; }
    TMemoView* View() const { return FView; }

    // The text as shown, a line break as '\n'.
    QString Text() const;
    // The last line as shown, without copying a big text whole.
    QString LastLine() const;
    // The lines of the text, and the rows a line is wrapped into.
    int LineCount() const;
    int RowsOfLine(int line) const;

    void SetCaret(std::size_t offset) { Select(offset, offset); }
    void Select(std::size_t anchor, std::size_t caret);
    void MoveToEnd();
    void SelectAll();
    std::size_t Caret() const;
    bool HasSelection() const;

    void Undo();
    void Redo();
    void Copy();
    void Cut();
    void Paste();
    // Opens the context menu and triggers its entry of that Russian name ("Вырезать", "Удалить", ...).
    void ContextMenuAction(const QString& name);

private:
    QAbstractScrollArea* FWidget;
    QPlainTextEdit* FStock;
    TMemoView* FView;
};

// Whether this run builds the memo on its own view.
bool MemoOnView();

} // namespace testsupport
