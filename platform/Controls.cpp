// TControl and TWinControl: parent and children, place, size and visibility, font and colour, focus, the
// tab order and the scaling of a layout, over the native calls of platform/Backend_p.h.
#include "platform/Controls.h"

#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/Properties_p.h"

#include <algorithm>
#include <cstdlib>

using TKind = TLayoutValue::TKind;

// Keeps parent links, bounds, font and colour in plain fields and hands them to the native widget
// through the backend. SetParent enters a control in its parent's FControls, and the destructors
// cut that link from either end, so neither side points at a destroyed object. Fonts flow down
// through SetFont to children whose FParentFont is set; changes of place or visibility are told
// upwards through ChildrenChanged. SetProperty turns the names and values of a stored layout into
// the same changes, and ScaleControls fits the whole tree below a control by way of ScaleBounds
// and MulDiv.
TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // Native widgets need the application object; it is made on first use.
    (void)Application.operator->();
}

TControl::~TControl()
{
    if (FParent != nullptr)
        std::erase(FParent->FControls, this);
    FHandle.reset();
}

void TControl::SetParent(TWinControl* parent)
{
    // Without this return the control would move to the end of FControls, whose order decides
    // between equal tab orders.
    if (FParent == parent)
        return;
    if (FParent != nullptr)
        std::erase(FParent->FControls, this);
    FParent = parent;
    if (FParent != nullptr) {
        FParent->FControls.push_back(this);
        if (FParentFont) {
            FFont = FParent->Font();
            ApplyFont();
        }
        // Both widgets must exist. The widget is attached before it is placed, since its bounds
        // are relative to the new parent's client area.
        if (FHandle != nullptr && FParent->ClientHandle() != nullptr) {
            backend::SetHandleParent(*FHandle, FParent->ClientHandle());
            backend::PlaceHandle(*this);
            backend::ShowHandle(*FHandle, FVisible);
        }
        FParent->ChildrenChanged();
    } else if (FHandle != nullptr) {
        backend::SetHandleParent(*FHandle, nullptr);
    }
}

void TControl::SetBounds(const TBounds& bounds)
{
    // PlaceHandle is given just the control, so the new bounds must be stored before the call.
    FBounds = bounds;
    backend::PlaceHandle(*this);
    if (FParent != nullptr)
        FParent->ChildrenChanged();
}

void TControl::SetVisible(bool visible)
{
    // The flag is kept even without a widget or parent; SetParent shows or hides the widget by it
    // on attaching.
    FVisible = visible;
    if (FHandle != nullptr && FParent != nullptr)
        backend::ShowHandle(*FHandle, visible);
    if (FParent != nullptr)
        FParent->ChildrenChanged();
}

// A control's font goes on to the children that take their parent's.
void TControl::SetFont(const TFont& font)
{
    FFont = font;
    ApplyFont();
    if (auto* self = dynamic_cast<TWinControl*>(this))
        for (std::size_t i = 0; i < self->ControlCount(); ++i) {
            // The recursion runs through the virtual SetFont and stops at a child with a font of
            // its own. FParentFont stays set on the way, so the child follows the next change too.
            TControl* child = self->Controls(i);
            if (child->ParentFont())
                child->SetFont(font);
        }
}

void TControl::ApplyFont()
{
    if (FHandle != nullptr)
        backend::SetHandleFont(*FHandle, FFont);
}

void TControl::SetColor(TColor color)
{
    FColor = color;
    if (FHandle != nullptr)
        backend::SetHandleColor(*FHandle, color);
}

bool TControl::Focused() const
{
    return FHandle != nullptr && backend::HandleFocused(*FHandle);
}

void TControl::SetFocus()
{
    if (FHandle != nullptr)
        backend::FocusHandle(*FHandle);
}

bool TControl::SetProperty(std::string_view name, const TLayoutValue& value)
{
    // The four place names edit this copy, so one comparison at the end decides whether SetBounds
    // has to run.
    TBounds b = BoundsRect();
    if (name == "Left")
        b.Left = AsInt(name, value);
    else if (name == "Top")
        b.Top = AsInt(name, value);
    else if (name == "Width")
        b.Width = AsInt(name, value);
    else if (name == "Height")
        b.Height = AsInt(name, value);
    else if (name == "TabOrder")
        SetTabOrder(AsInt(name, value));
    else if (name == "Visible")
        SetVisible(AsBool(name, value));
    else if (name == "Color")
        SetColor(AsColor(name, value));
    else if (name == "ParentFont")
        FParentFont = AsBool(name, value);
    else if (name.starts_with("Font."))
        return SetFontProperty(name, value);
    else
        return TComponent::SetProperty(name, value);
    if (b != BoundsRect())
        SetBounds(b);
    return true;
}

bool TControl::SetFontProperty(std::string_view name, const TLayoutValue& value)
{
    TFont f = FFont;
    if (name == "Font.Name")
        f.Name = AsString(name, value);
    else if (name == "Font.Height")
        f.Height = AsInt(name, value);
    else if (name == "Font.Color")
        f.Color = AsColor(name, value);
    else if (name == "Font.Charset") {
        // Characters come from the code page; the charset is taken as read, DEFAULT_CHARSET or a number.
        if (value.Kind != TKind::Integer &&
            (value.Kind != TKind::Identifier || !value.Text.ends_with("_CHARSET")))
            BadValue(name, "a charset");
    } else if (name == "Font.Style") {
        if (value.Kind != TKind::Set)
            BadValue(name, "a set");
        // The set replaces the whole style: [fsBold] on an italic font leaves it bold and not
        // italic.
        f.Bold = f.Italic = f.Underline = f.StrikeOut = false;
        for (const auto& item : value.Items) {
            if (item == "fsBold")
                f.Bold = true;
            else if (item == "fsItalic")
                f.Italic = true;
            else if (item == "fsUnderline")
                f.Underline = true;
            else if (item == "fsStrikeOut")
                f.StrikeOut = true;
            else
                BadValue(name, "fsBold, fsItalic, fsUnderline or fsStrikeOut");
        }
    } else
        return false;
    // A stored font property, the charset included, cuts the control off from its parent's font;
    // cleared before SetFont, the flag is right when the widget is updated.
    FParentFont = false;
    SetFont(f);
    return true;
}

// Children that outlive their parent are left without one.
TWinControl::~TWinControl()
{
    // A child destroyed later would otherwise erase itself from the list of a parent that is gone.
    for (TControl* c : FControls)
        c->FParent = nullptr;
}

std::vector<TControl*> TWinControl::TabList() const
{
    std::vector<TControl*> list = FControls;
    // Stable, so children with equal TabOrder, such as the default -1, keep the order in which
    // they were added.
    std::stable_sort(list.begin(), list.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
    return list;
}

TControl* TWinControl::FindNextControl(const TControl* current, bool goForward) const
{
    std::vector<TControl*> list = TabList();
    std::erase_if(list, [](const TControl* c) { return !backend::CanFocus(*c); });
    if (list.empty())
        return nullptr;
    auto it = std::find(list.begin(), list.end(), current);
    // A null current, or one that cannot take the focus now, leads to the first control in both
    // directions.
    if (it == list.end())
        return list.front();
    const auto pos = static_cast<std::size_t>(it - list.begin());
    // The size is added before 1 is taken off because pos is unsigned: from 0 of 3 going back, (0
    // + 3 - 1) % 3 = 2, the last.
    return list[goForward ? (pos + 1) % list.size() : (pos + list.size() - 1) % list.size()];
}

void TWinControl::ScaleControls(int m, int d)
{
    for (TControl* c : FControls) {
        // Bounds are relative to the parent, so each level is scaled by itself and the recursion
        // applies no factor twice.
        c->SetBounds(ScaleBounds(c->BoundsRect(), m, d));
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->ScaleControls(m, d);
    }
}

int MulDiv(int n, int m, int d)
{
    if (d == 0)
        return -1;
    // Widened first, since the product of two ints can overflow an int.
    long long p = static_cast<long long>(n) * m;
    long long q = d;
    // Half the divisor is added to the magnitude and the sign put back after: -11 * 3 / 2 gives
    // -((33 + 1) / 2) = -17.
    if ((p < 0) != (q < 0))
        return static_cast<int>(-((std::llabs(p) + std::llabs(q) / 2) / std::llabs(q)));
    return static_cast<int>((std::llabs(p) + std::llabs(q) / 2) / std::llabs(q));
}

TBounds ScaleBounds(const TBounds& b, int m, int d)
{
    TBounds r;
    r.Left = MulDiv(b.Left, m, d);
    r.Top = MulDiv(b.Top, m, d);
    // Scaling the edges keeps neighbours touching: Left 3, Width 5 at 3/2 gives Left 5, right edge
    // 12 and Width 7, and a neighbour at 8 moves to 12. Scaling the width itself would give 8 and
    // overlap it.
    r.Width = MulDiv(b.Left + b.Width, m, d) - r.Left;
    r.Height = MulDiv(b.Top + b.Height, m, d) - r.Top;
    return r;
}
