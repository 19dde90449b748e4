#pragma once
// What the tests do to the edit area, the memo's own view, as a user does it. Offsets are bytes of the
// memo's text, as GetText gives it (a break is CR LF).

#include <cstddef>

#include <QAbstractScrollArea>
#include <QRect>
#include <QString>

class QWidget;
class TMemo;
class TMemoView;

namespace testsupport {

class TMemoDriver {
public:
    explicit TMemoDriver(const TMemo* memo);

    // The widget that takes keys and input methods, and its viewport, which takes the mouse and drops.
    QAbstractScrollArea* Widget() const;
    QWidget* Viewport() const;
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
    // The caret's rectangle in the viewport.
    QRect CaretRect() const;

    void Undo();
    void Redo();
    void Copy();
    void Cut();
    void Paste();
    // Opens the context menu and triggers its entry of that Russian name ("Вырезать", "Удалить", ...).
    void ContextMenuAction(const QString& name);

private:
    TMemoView* FView;
};

} // namespace testsupport
