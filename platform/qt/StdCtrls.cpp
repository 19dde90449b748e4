// TButton over QPushButton and TMemo over the edit area's own view (qt/MemoView_p.h): the native calls of
// the two controls.
#include "platform/StdCtrls.h"

#include "platform/Backend_p.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/Widgets_p.h"

#include <string_view>

#include <QKeyEvent>
#include <QPushButton>

namespace {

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
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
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

// The view a memo stands on.
TMemoView* MemoViewOf(const TMemo* memo)
{
    return static_cast<TMemoView*>(WidgetOf(memo));
}

// A name a screen reader says, and the selection hidden while the area has no focus.
// What a reader says after the area's name: how its lines are shown and what Tab does in it.
QString MemoDescription(const TMemo& memo)
{
    const QString lines = memo.WordWrap() ? QStringLiteral("Строки переносятся по ширине")
                                          : QStringLiteral("Строки не переносятся");
    const QString tab = memo.WantTabs() && !memo.ReadOnly()
                            ? QStringLiteral("Tab вставляет табуляцию, Ctrl+Tab переходит к кнопкам")
                            : QStringLiteral("Tab переходит к кнопкам");
    return lines + QStringLiteral("; ") + tab;
}

void Dress(QAbstractScrollArea* edit)
{
    edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // No label stands beside the edit area for a screen reader to name it by; it is named, like the window,
    // in Russian. A reader says the role "текст" itself: neither the name nor the hint repeats it.
    edit->setAccessibleName(QStringLiteral("Содержимое файла"));
    QPalette p = edit->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    edit->setPalette(p);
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
    auto* view = new TMemoView(TCodePage::System());
    Dress(view);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->OnTextChanged = [&memo] { Dispatch([&memo] { memo.Change(); }); };
    view->MayType = [&memo](std::size_t added, std::size_t replaced) {
        return memo.CanInsert(added, [replaced] { return replaced; });
    };
    // The refusal is shown here, so that no failure unwinds through the frames of Qt's event delivery.
    view->CheckPaste = [&memo](std::size_t added, std::size_t breaks, std::size_t replaced) {
        bool fits = false;
        Dispatch([&] {
            memo.CheckInsert(added, breaks, [replaced] { return replaced; });
            fits = true;
        });
        return fits;
    };
    view->ReadOnly = memo.ReadOnly();
    view->WantTabs = memo.WantTabs();
    view->WantReturns = memo.WantReturns();
    view->SetWordWrap(memo.WordWrap());
    view->setAccessibleDescription(MemoDescription(memo));
    return TControlHandlePtr(new TControlHandle(view, &memo));
}

bool SetMemoText(TMemo& memo, std::string_view text)
{
    TMemoView* view = MemoViewOf(&memo);
    view->Model().SetText(text);
    return true;
}

bool TakeMemoText(TMemo& memo, std::string&& text, std::size_t end)
{
    TMemoView* view = MemoViewOf(&memo);
    text.resize(end);
    view->Model().TakeText(std::move(text));
    return true;
}

bool MemoKeepsNul()
{
    return true;
}

// The model tells every text set as a change.
bool MemoTellsSetText()
{
    return true;
}

// The model holds the text's bytes themselves.
std::size_t MemoTextBound(const TMemo& memo)
{
    const TMemoView* view = MemoViewOf(&memo);
    return view->Model().Size();
}

bool MemoModified(const TMemo& memo)
{
    const TMemoView* view = MemoViewOf(&memo);
    return view->Model().Modified();
}

void SetMemoModified(TMemo& memo, bool modified)
{
    TMemoView* view = MemoViewOf(&memo);
    view->Model().SetModified(modified);
}

std::size_t MemoTextLength(const TMemo& memo)
{
    const TMemoView* view = MemoViewOf(&memo);
    return view->Model().Size();
}

std::string MemoText(const TMemo& memo)
{
    const TMemoView* view = MemoViewOf(&memo);
    return view->Model().Text();
}

void ForEachMemoSlice(const TMemo& memo, const std::function<void(std::string_view)>& take)
{
    const TMemoView* view = MemoViewOf(&memo);
    // In pieces of a megabyte: a save sets the disk to work on each while it writes the rest.
    constexpr std::size_t Piece = std::size_t{1} << 20;
    view->Model().ForEachSlice(0, view->Model().Size(), [&](std::string_view slice) {
        for (std::size_t at = 0; at < slice.size(); at += Piece)
            take(slice.substr(at, Piece));
    });
}

bool MemoHasText(const TMemo& memo, std::string_view text)
{
    const TMemoView* view = MemoViewOf(&memo);
    if (view->Model().Size() != text.size())
        return false;
    bool equal = true;
    std::size_t pos = 0;
    view->Model().ForEachSlice(0, text.size(), [&](std::string_view slice) {
        equal = equal && text.substr(pos, slice.size()) == slice;
        pos += slice.size();
    });
    return equal;
}

// The peak of a load into the view's model, per byte and per line (bench/MemoryCost.cpp): 1.03 bytes a
// byte in one line, 1.11 in lines of 70, 1.19 in lines of 30: the file's bytes with the model's gap, the
// CR each LF gains and the line's start in the index, some 5 bytes a line. Where there are more breaks
// than the room the file is read with holds, the text is made CR LF into a copy held beside it for a
// moment: 2.1 in lines of 10, 3.6 to 3.7 in lines of one character. A margin on top.
std::size_t MemoMemoryFor(std::size_t bytes, std::size_t breaks)
{
    const std::size_t copy = breaks > TMemo::EditRoom(bytes) ? bytes + breaks : 0;
    return bytes / 8 * 9 + copy + breaks * 16;
}

void SetMemoRedraw(TMemo& memo, bool redraw)
{
    WidgetOf(&memo)->setUpdatesEnabled(redraw);
}

void RepaintMemo(TMemo& memo)
{
    static_cast<QAbstractScrollArea*>(WidgetOf(&memo))->viewport()->update();
}

void MemoLayoutChanged(TMemo& memo)
{
    TMemoView* view = MemoViewOf(&memo);
    const TScrollStyle style = memo.ScrollBars();
    const bool vertical = style == TScrollStyle::Vertical || style == TScrollStyle::Both;
    // A wrapped text never scrolls sideways.
    const bool horizontal =
        !memo.WordWrap() && (style == TScrollStyle::Horizontal || style == TScrollStyle::Both);
    view->SetWordWrap(memo.WordWrap());
    view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    view->setAccessibleDescription(MemoDescription(memo));
}

void MemoStateChanged(TMemo& memo)
{
    TMemoView* view = MemoViewOf(&memo);
    view->ReadOnly = memo.ReadOnly();
    view->WantTabs = memo.WantTabs();
    view->WantReturns = memo.WantReturns();
    view->setAccessibleDescription(MemoDescription(memo));
}

} // namespace backend
