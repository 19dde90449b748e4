// TButton over QPushButton and TMemo over QPlainTextEdit (its widget in qt/MemoWidget_p.h): the native
// calls of the two controls. With FAYLY_MEMO_VIEW=1 in the environment a memo is made on the edit area's
// own view instead (qt/MemoView_p.h), for the in-process tests while that view is not yet the one shipped.
#include "platform/StdCtrls.h"

#include "platform/Backend_p.h"
#include "platform/qt/Forms_p.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/MemoWidget_p.h"
#include "platform/qt/TextConversion_p.h"
#include "platform/qt/Widgets_p.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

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

bool UseMemoView()
{
    static const bool use = [] {
        const char* value = std::getenv("FAYLY_MEMO_VIEW");
        return value != nullptr && std::string_view(value) == "1";
    }();
    return use;
}

// The memo's own view, where it stands on one.
TMemoView* MemoViewOf(const TMemo* memo)
{
    return dynamic_cast<TMemoView*>(WidgetOf(memo));
}

// A name a screen reader says, and the selection hidden while the area has no focus.
void Dress(QAbstractScrollArea* edit)
{
    edit->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // No label stands beside the edit area for a screen reader to name it by; it is named, like the window,
    // in Russian. A reader says the role "текст" itself: neither the name nor the hint repeats it.
    edit->setAccessibleName(QStringLiteral("Содержимое файла"));
    edit->setAccessibleDescription(QStringLiteral("Строки переносятся по ширине; Tab переходит к кнопкам"));
    QPalette p = edit->palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
    edit->setPalette(p);
}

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
    if (UseMemoView()) {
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
        return TControlHandlePtr(new TControlHandle(view, &memo));
    }
    auto* edit = new TMemoWidget(&memo);
    edit->setTabChangesFocus(!memo.WantTabs());
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Dress(edit);
    // Likewise for a change signalled outside any event, a text the program sets.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit,
                     [&memo] { Dispatch([&memo] { memo.Change(); }); });
    return TControlHandlePtr(new TControlHandle(edit, &memo));
}

bool SetMemoText(TMemo& memo, std::string_view text)
{
    if (TMemoView* view = MemoViewOf(&memo)) {
        view->Model().SetText(text);
        return true;
    }
    SetDecoded(memo, text);
    return true;
}

bool TakeMemoText(TMemo& memo, std::string&& text, std::size_t end)
{
    if (TMemoView* view = MemoViewOf(&memo)) {
        text.resize(end);
        view->Model().TakeText(std::move(text));
        return true;
    }
    SetDecoded(memo, std::string_view(text).substr(0, end), &text);
    return true;
}

bool MemoKeepsNul()
{
    return true;
}

// The document tells every text set as a change.
bool MemoTellsSetText()
{
    return true;
}

// Each unit of the document gives at most 3 bytes in UTF-8, 2 (a break) in a single-byte set and 4 in
// another; a cut is one unit more in the document and none in the text.
std::size_t MemoTextBound(const TMemo& memo)
{
    if (const TMemoView* view = MemoViewOf(&memo))
        return view->Model().Size();
    const TCodePage& cp = TCodePage::System();
    const std::size_t perUnit = cp.IsUtf8() ? 3 : cp.IsSingleByte() ? 2 : 4;
    return static_cast<std::size_t>(EditOf(&memo)->document()->characterCount() - 1) * perUnit;
}

bool MemoModified(const TMemo& memo)
{
    if (const TMemoView* view = MemoViewOf(&memo))
        return view->Model().Modified();
    return EditOf(&memo)->document()->isModified();
}

void SetMemoModified(TMemo& memo, bool modified)
{
    if (TMemoView* view = MemoViewOf(&memo)) {
        view->Model().SetModified(modified);
        return;
    }
    EditOf(&memo)->document()->setModified(modified);
}

std::size_t MemoTextLength(const TMemo& memo)
{
    if (const TMemoView* view = MemoViewOf(&memo))
        return view->Model().Size();
    return EncodedSize(MemoWidgetOf(&memo)->Text(), true);
}

std::string MemoText(const TMemo& memo)
{
    if (const TMemoView* view = MemoViewOf(&memo))
        return view->Model().Text();
    return EncodeAnsi(MemoWidgetOf(&memo)->Text(), true);
}

void ForEachMemoSlice(const TMemo& memo, const std::function<void(std::string_view)>& take)
{
    if (const TMemoView* view = MemoViewOf(&memo)) {
        // In pieces, as the stock widget's text is encoded: a save sets the disk to work on each few
        // megabytes while it writes the rest.
        constexpr std::size_t Piece = std::size_t{1} << 20;
        view->Model().ForEachSlice(0, view->Model().Size(), [&](std::string_view slice) {
            for (std::size_t at = 0; at < slice.size(); at += Piece)
                take(slice.substr(at, Piece));
        });
        return;
    }
    ForEachEncodedSlice(MemoWidgetOf(&memo)->Text(), [&](const std::string& slice) {
        take(slice);
        return true;
    });
}

bool MemoHasText(const TMemo& memo, std::string_view text)
{
    if (const TMemoView* view = MemoViewOf(&memo)) {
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
    WidgetOf(&memo)->setUpdatesEnabled(redraw);
}

void RepaintMemo(TMemo& memo)
{
    static_cast<QAbstractScrollArea*>(WidgetOf(&memo))->viewport()->update();
}

void MemoLayoutChanged(TMemo& memo)
{
    if (TMemoView* view = MemoViewOf(&memo)) {
        const TScrollStyle style = memo.ScrollBars();
        const bool vertical = style == TScrollStyle::Vertical || style == TScrollStyle::Both;
        view->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        return; // the view always wraps
    }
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
    if (TMemoView* view = MemoViewOf(&memo)) {
        view->ReadOnly = memo.ReadOnly();
        return; // Tab always leaves the view
    }
    EditOf(&memo)->setTabChangesFocus(!memo.WantTabs());
    EditOf(&memo)->setReadOnly(memo.ReadOnly());
}

} // namespace backend
