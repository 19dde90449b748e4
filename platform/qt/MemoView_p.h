#pragma once
// Private to the Qt backend: the edit area's own view over a TTextModel. It lays out only the rows on
// screen, word-wrapped to the viewport's width or, without word wrap, a line a row (a long one in rows of
// RowUnits) scrolled sideways, so a text of any size or a line of any length costs what is shown. Its
// files, a subject each:
//
//   MemoRows.cpp          rows: lines decoded a window at a time, wrapped from known row starts, kept
//   MemoView.cpp          the rows in view, painting, scrolling, resizing, long lines wrapped while idle
//   MemoViewEdit.cpp      the caret and the selection by keys and mouse, typing, deleting, undo
//   MemoViewTransfer.cpp  the clipboard and the primary selection, drag and drop, input methods, the menu

#include "platform/TextModel_p.h"
#include "platform/qt/MemoRows_p.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QTextLayout>

class QMenu;
class QMimeData;

class TMemoView final : public QAbstractScrollArea {
public:
    explicit TMemoView(const TCodePage& cp = TCodePage::System(), QWidget* parent = nullptr);
    ~TMemoView() override;

    TTextModel& Model() { return FModel; }
    // Called after every change of the text, a text set included.
    std::function<void()> OnTextChanged;
    // The rules for what the user puts in, as added bytes in place of replaced ones: a key or a
    // composition that MayType refuses is dropped; a paste or a drop that CheckPaste refuses is not put
    // in, and CheckPaste has said why. Unset, everything goes in.
    std::function<bool(std::size_t added, std::size_t replaced)> MayType;
    std::function<bool(std::size_t added, std::size_t breaks, std::size_t replaced)> CheckPaste;
    // Read-only: the text can be selected and copied, and nothing the user does changes it.
    bool ReadOnly = false;
    // Tab types a tab (Ctrl+Tab then leaves the area), else it leaves the area; without WantReturns Enter
    // is left to the form.
    bool WantTabs = false;
    bool WantReturns = true;
    // Keys and compositions the capacity refused, each with the system's beep.
    std::size_t Beeps() const { return FBeeps; }
    const TTextModel& Model() const { return FModel; }

    // The caret and the other end of the selection, byte offsets at character starts.
    std::size_t Caret() const { return FCaret; }
    std::size_t Anchor() const { return FAnchor; }
    std::size_t SelectionStart() const { return std::min(FCaret, FAnchor); }
    std::size_t SelectionEnd() const { return std::max(FCaret, FAnchor); }
    bool HasSelection() const { return FCaret != FAnchor; }
    void SetSelection(std::size_t anchor, std::size_t caret);
    void SetCaret(std::size_t caret) { SetSelection(caret, caret); }

    // The first row in view: its line and its row within the line.
    std::size_t TopLine() const { return FTopLine; }
    std::size_t TopRow() const { return FTopRow; }
    // Whole rows the viewport shows.
    int RowsInView() const;
    int RowHeight() const { return FRowHeight; }
    // The rows of the text, as the view wraps it.
    TRowCache& Rows() { return FRows; }
    // Whether the scroll bar counts rows exactly, or estimates by bytes.
    bool ExactScrolling() const { return FExact; }
    // Word wrap to the viewport's width, or a line a row scrolled sideways; another one lays out the rows
    // again, with the caret in view.
    bool WordWrap() const { return FWrap; }
    void SetWordWrap(bool wrap);
    // How far the text is scrolled sideways, in pixels (0 while wrapping).
    int LeftOffset() const { return FLeft; }

    // The byte a point of the viewport falls on, and the rectangle of the caret at a byte (in the viewport;
    // empty when that row is not in view).
    std::size_t PositionAt(QPoint point);
    QRect CaretRect(std::size_t pos);

    // Edits as the user makes them: the selection replaced by bytes of the code page, and undo and redo.
    void Insert(std::string_view bytes, TTextModel::TEditKind kind = TTextModel::TEditKind::Other);
    void InsertTyped(const QString& text);
    void Undo();
    void Redo();
    void SelectAll();

    // The clipboard: what leaves carries the bytes beside the text as shown.
    static constexpr const char* MimeType = "application/x-fayly-text";
    QMimeData* CreateMimeData(std::size_t from, std::size_t to) const;
    // The data a drag of the selection carries: with a token of this view and this drag, so that dropped
    // here while the selection stands it moves the selection (copies it with Ctrl).
    static constexpr const char* DragMimeType = "application/x-fayly-drag";
    QMimeData* CreateDragData();
    // The bytes a paste or a drop of data puts in: the bytes again where they came from fayly in the same
    // code page, else the text made fit for the code page.
    std::string BytesOf(const QMimeData* mime) const;
    void Copy();
    void Cut();
    void Paste();
    // The menu the right button opens, with its entries' state.
    QMenu* CreateContextMenu();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    // What an input method has composed and not yet committed.
    const QString& Preedit() const { return FPreedit; }

    // Whether long lines in view are wrapped further while nothing else runs (on by default).
    void SetWrapWhileIdle(bool wrap);

    // Whether the caret is drawn now (the blink's phase, with focus).
    bool CaretShown() const { return FCaretOn && hasFocus(); }

    // Told after the view has taken in a change of its text, and whenever its caret or selection may have
    // moved (told more often than it moves: a scroll tells it too).
    std::function<void(const TTextModel::TChange&)> OnTextChange;
    std::function<void()> OnCaretChange;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    bool focusNextPrevChild(bool next) override;
    void timerEvent(QTimerEvent* e) override;
    void changeEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    // A row in view, laid out on its own.
    struct TShownRow {
        std::size_t Line = 0;
        std::size_t Row = 0;
        int Top = 0;
        TShownSpan Span;
        std::unique_ptr<QTextLayout> Layout;
        qsizetype PreeditAt = -1; // where the composition is drawn in the row, if it is
    };
    // A row of the text: its line and its number in the line.
    struct TRowRef {
        std::size_t Line = 0;
        std::size_t Row = 0;
        bool operator==(const TRowRef&) const = default;
    };

    // MemoView.cpp
    void Changed(const TTextModel::TChange& change);
    void Restyle();
    void LayOutView();
    void Invalidate();
    std::unique_ptr<QTextLayout> LayOutRow(const TShownSpan& span, qsizetype preeditAt) const;
    TShownRow MakeRow(TRowRef ref);
    const TShownRow* ShownRowAt(int y);
    const TShownRow* ShownRowOf(std::size_t pos);
    TRowRef RowOf(std::size_t pos);
    bool NextRow(TRowRef& row);
    bool PrevRow(TRowRef& row);
    // Moves the top row by rows (down when positive), within the text; keeps the last page full.
    void ScrollRows(long long rows);
    void ClampTop();
    void UpdateScrollBar();
    void UpdateSidewaysBar();
    int SidewaysRange() const;
    void ScrolledTo(int value);
    // Scrolls sideways to a left offset, within the text's width as far as it is known.
    void ScrollSideways(int left);
    void EnsureVisible(std::size_t pos);
    // The width rows are laid out to.
    qreal RowWidth() const;
    void PaintNulMarks(QPainter& painter, const TShownRow& row) const;
    bool WrapWhileIdle();

    // MemoViewEdit.cpp
    // Whether the user may put bytes in place of [from, to), as a key (typed) or a paste.
    // A key or a composition the capacity refuses beeps.
    bool Admits(std::string_view bytes, std::size_t from, std::size_t to, bool typed);
    void MoveTo(std::size_t pos, bool select, bool keepGoal = false);
    std::size_t WordStart(std::size_t pos) const;
    std::size_t WordEnd(std::size_t pos) const;
    std::size_t WordLeft(std::size_t pos) const;
    std::size_t WordRight(std::size_t pos) const;
    std::size_t RowStep(std::size_t pos, long long rows);
    bool Navigate(QKeyEvent* e);
    void Delete(bool back, bool word);
    void RestartBlink();
    void SelectionChanged();

    // MemoViewTransfer.cpp
    void PastePrimary(QPoint at);
    void UpdatePrimary();
    void StartDrag();
    QByteArray DragToken() const;
    bool IsOwnDrag(const QMimeData* mime) const;

    TTextModel FModel;
    TRowCache FRows;
    std::size_t FCaret = 0;
    std::size_t FAnchor = 0;
    qreal FGoalX = -1; // where Up and Down aim, kept while they repeat
    std::size_t FTopLine = 0;
    std::size_t FTopRow = 0;
    int FRowHeight = 1;
    bool FExact = true;
    bool FWrap = true;
    int FLeft = 0;     // the sideways scroll, in pixels
    qreal FWidest = 0; // the widest row laid out since the text or the layout was set anew
    std::size_t FBeeps = 0;
    std::size_t FSize = 0; // the text's size before the change being told
    bool FSettingBar = false;
    std::vector<TShownRow> FShown;
    bool FShownValid = false;
    QString FPreedit;
    int FPreeditCursor = 0;
    bool FCaretOn = true;
    QBasicTimer FBlink;
    QBasicTimer FAutoScroll;
    bool FWrapWhileIdle = true;
    QBasicTimer FIdleWrap; // wraps the long lines in view and the caret's further while nothing else runs
    // The mouse: a press in the selection may start a drag; clicks count for words and lines.
    QPoint FPressAt;
    bool FMaybeDrag = false;
    bool FSelecting = false;
    bool FDropMoved = false; // the drag was dropped here, moved or onto itself
    quint64 FDragSerial = 0;
    std::size_t FDragFrom = 0;
    std::size_t FDragTo = 0;
    std::size_t FDropAt = static_cast<std::size_t>(-1);
    ulong FDoubleClickTime = 0;
    bool FWordSelecting = false;
    std::size_t FWordFrom = 0;
    std::size_t FWordTo = 0;
};
