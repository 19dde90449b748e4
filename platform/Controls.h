#pragma once
// Visual controls: a place and size in the parent's client area, a tab position, a font.
// Each control owns one native widget behind an opaque handle; no toolkit type shows here.

#include "platform/Classes.h"

#include <cstdint>
#include <memory>
#include <string>

class TWinControl;
struct TControlHandle;

// Releases a native widget; only the backend knows what one is.
struct TControlHandleRelease {
    void operator()(TControlHandle* handle) const noexcept;
};
using TControlHandlePtr = std::unique_ptr<TControlHandle, TControlHandleRelease>;

struct TBounds {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    friend bool operator==(const TBounds&, const TBounds&) = default;
};

// A colour as 0x00BBGGRR, or a system colour (bit 31 set plus the index of TSystemColor).
using TColor = std::uint32_t;
enum class TSystemColor : std::uint32_t { BtnFace = 15, Window = 5, WindowText = 8, BtnText = 18 };
constexpr TColor SystemColor(TSystemColor c)
{
    return 0x80000000u | static_cast<std::uint32_t>(c);
}
constexpr TColor clBtnFace = SystemColor(TSystemColor::BtnFace);
constexpr TColor clWindow = SystemColor(TSystemColor::Window);
constexpr TColor clWindowText = SystemColor(TSystemColor::WindowText);
constexpr TColor clBtnText = SystemColor(TSystemColor::BtnText);

struct TFont {
    std::string Name = "Tahoma";
    int Height = -11; // negative: character height in pixels; positive: cell height
    TColor Color = clWindowText;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    friend bool operator==(const TFont&, const TFont&) = default;
};

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);

    // Place and size in pixels, relative to the parent's client area (a form: on the screen, frame included).
    const TBounds& BoundsRect() const { return FBounds; }
    virtual void SetBounds(const TBounds& bounds);
    int Left() const { return FBounds.Left; }
    int Top() const { return FBounds.Top; }
    int Width() const { return FBounds.Width; }
    int Height() const { return FBounds.Height; }

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool visible);
    int TabOrder() const { return FTabOrder; }
    void SetTabOrder(int order) { FTabOrder = order; }

    const TFont& Font() const { return FFont; }
    virtual void SetFont(const TFont& font);
    bool ParentFont() const { return FParentFont; }
    TColor Color() const { return FColor; }
    virtual void SetColor(TColor color);

    bool Focused() const;
    virtual void SetFocus();

    // The native widget, for the platform's own code and its tests.
    TControlHandle* Handle() const { return FHandle.get(); }

    bool SetProperty(std::string_view name, const TLayoutValue& value) override;

protected:
    void StoreBounds(const TBounds& bounds) { FBounds = bounds; }
    void SetHandle(TControlHandlePtr handle) { FHandle = std::move(handle); }
    void ApplyFont();
    bool SetFontProperty(std::string_view name, const TLayoutValue& value);

    TFont FFont;
    bool FParentFont = true;
    TColor FColor = clBtnFace;

private:
    friend class TWinControl;
    TWinControl* FParent = nullptr;
    TBounds FBounds;
    bool FVisible = true;
    int FTabOrder = -1;
    TControlHandlePtr FHandle;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    std::size_t ControlCount() const { return FControls.size(); }
    TControl* Controls(std::size_t index) const { return FControls.at(index); }
    // The child controls sorted by TabOrder, the order in which Tab visits them.
    std::vector<TControl*> TabList() const;
    // Scales every child's place and size by m / d, the way a layout made for another text height is fitted.
    void ScaleControls(int m, int d);
    // The child after current (before it, going back) in tab order among those that can take the focus
    // now, round the end; the first of them when current is none. Null when none can.
    TControl* FindNextControl(const TControl* current, bool goForward) const;

protected:
    friend class TControl;
    // The native widget that child controls are placed on.
    virtual TControlHandle* ClientHandle() const { return Handle(); }
    virtual void ChildrenChanged() {}

    std::vector<TControl*> FControls;
};

// m * n / d rounded to the nearest integer, halves away from zero.
int MulDiv(int n, int m, int d);
// A child's bounds fitted to a text height of m instead of d: left and top scaled, width and height
// the scaled right and bottom edges less the scaled left and top.
TBounds ScaleBounds(const TBounds& bounds, int m, int d);
