// Controls over their windows: the handle that ties a window to its control, parking and parenting,
// place and size in the parent's scrolled client area, fonts and colours, focus.
#include "platform/Forms.h"
#include "platform/win32/Window_p.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// Links Win32 windows to TControl objects through a window property that holds the address of the
// TControlHandle. HandleOf reads that property, and SubclassProc uses it to find the procedure it
// has to pass a message on to. The TControl setters store the new state first and then push it to
// the window if there is one, so they also work without a window. A window whose control loses its
// parent is hidden and moved under the application window until SetParent attaches it again.
constexpr const char* HandleProperty = "fayly.handle";

LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace

// The property keeps this object's address, so the object must not move while the window exists.
// It also owns the window: the destructor destroys it.
TControlHandle::TControlHandle(HWND window, TControl* control) : Window(window), Control(control)
{
    SetPropA(Window, HandleProperty, this);
}

TControlHandle::~TControlHandle()
{
    // The original procedure goes back first. DestroyWindow still sends messages, and SubclassProc
    // would find no handle by then and give them to DefWindowProcA instead of the control's own
    // procedure.
    if (OldProc != nullptr)
        SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OldProc));
    RemovePropA(Window, HandleProperty);
    DestroyWindow(Window);
}

// Puts another window under the same handle object, so pointers to the handle stay valid and its
// other fields keep their values. The old window is destroyed.
void TControlHandle::Replace(HWND window)
{
    // Noted now because OldProc is cleared below; the new window is subclassed only if the old one
    // was.
    const bool subclassed = OldProc != nullptr;
    if (subclassed)
        SetWindowLongPtrA(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(OldProc));
    RemovePropA(Window, HandleProperty);
    DestroyWindow(Window);
    Window = window;
    OldProc = nullptr;
    SetPropA(Window, HandleProperty, this);
    if (subclassed)
        Subclass(*this);
}

TControlHandle* HandleOf(HWND window)
{
    return window == nullptr ? nullptr : static_cast<TControlHandle*>(GetPropA(window, HandleProperty));
}

// Call once per window, after the property is set. A second call would store SubclassProc as
// OldProc, and each message would then call itself without end.
void Subclass(TControlHandle& handle)
{
    handle.OldProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(handle.Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
}

namespace {

// A system control's messages, seen first by the library: the focus makes a button the default one and
// scrolls the control into view; a pasted text keeps to the code page.
LRESULT CALLBACK SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TControlHandle* handle = HandleOf(window);
    if (handle == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    // Copied up front, so that the final call does not read the handle again after the nested
    // messages.
    const WNDPROC old = handle->OldProc;
    LRESULT result = 0;
    bool done = false;
    Dispatch([&] {
        const bool button = handle->Button;
        switch (message) {
        case WM_SETFOCUS:
            if (button)
                SendMessageA(window, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            ScrollIntoView(window);
            break;
        case WM_KILLFOCUS:
            if (button)
                SendMessageA(window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            break;
        case WM_PASTE:
            if (!button && (GetWindowLongPtrA(window, GWL_STYLE) & ES_READONLY) == 0) {
                // The clipboard's text as the code page holds it, so what is pasted is what is saved:
                // the system gives CF_TEXT from a Unicode text with "?" for what the code page lacks.
                if (OpenClipboard(window)) {
                    // The clipboard owns this data: it is locked and unlocked here but never
                    // freed.
                    if (HANDLE data = GetClipboardData(CF_TEXT)) {
                        if (const auto* text = static_cast<const char*>(GlobalLock(data))) {
                            SendMessageA(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text));
                            GlobalUnlock(data);
                        }
                    }
                    CloseClipboard();
                }
                // Set even when the clipboard could not be opened or held no text, so the
                // control's own paste never runs as a fallback.
                done = true;
            }
            break;
        default:
            break;
        }
        if (!done)
            result = CallWindowProcA(old, window, message, wParam, lParam);
    });
    return result;
}

} // namespace

// Each conversion runs twice, first without a buffer to learn the length. An empty text returns
// early because the system treats a size of 0 as an error.
std::string Utf8ToAnsi(std::string_view text)
{
    if (text.empty())
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(std::max(bytes, 0)), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), length, result.data(), bytes, nullptr, nullptr);
    return result;
}

// With the top bit set, the low byte is a system colour index: 0x8000000F gives GetSysColor(15).
// Otherwise the low 24 bits are the colour itself.
COLORREF ColorRefOf(TColor color)
{
    if ((color & 0x80000000u) != 0)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color & 0xFFFFFF);
}

// Equal fonts share one cached HFONT that stays in the map, so a caller must not delete it.
HFONT FontHandle(const TFont& font)
{
    using TKey = std::tuple<std::string, int, bool, bool, bool, bool>;
    static std::map<TKey, HFONT> fonts;
    const TKey key{font.Name, font.Height, font.Bold, font.Italic, font.Underline, font.StrikeOut};
    auto [it, added] = fonts.try_emplace(key, nullptr);
    if (added)
        it->second =
            CreateFontA(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, font.Underline,
                        font.StrikeOut, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                        DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Utf8ToAnsi(font.Name).c_str());
    return it->second;
}

TControl::TControl(TComponent* AOwner) : TComponent(AOwner)
{
    // Windows need the application's window to park on; it is made on first use.
    (void)Application.operator->();
}

TControl::~TControl()
{
    if (FParent != nullptr)
        std::erase(FParent->FControls, this);
    // Cleared before the handle goes, so whatever reaches the handle during its destruction finds
    // no control rather than a half-destroyed one.
    if (FHandle != nullptr)
        FHandle->Control = nullptr;
    FHandle.reset();
}

// Takes ownership; a handle held before is destroyed together with its window.
void TControl::SetHandle(std::unique_ptr<TControlHandle> handle)
{
    FHandle = std::move(handle);
}

namespace {

// Where a child stands in its parent's window: its place less the parent's scroll offset.
void PlaceChild(const TControl& control)
{
    HWND window = WindowOf(&control);
    if (window == nullptr || control.Parent() == nullptr)
        return;
    const TControlHandle* parent = control.Parent()->Handle();
    const int dx = parent != nullptr ? parent->ScrollX : 0;
    const int dy = parent != nullptr ? parent->ScrollY : 0;
    const TBounds& b = control.BoundsRect();
    // With Left 100 and a parent scrolled by 30, the window stands at 70. The stored bounds stay
    // unscrolled.
    SetWindowPos(window, nullptr, b.Left - dx, b.Top - dy, b.Width, b.Height, SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace

void TControl::SetParent(TWinControl* parent)
{
    // Also keeps a control from being listed twice in the same parent.
    if (FParent == parent)
        return;
    if (FParent != nullptr)
        std::erase(FParent->FControls, this);
    FParent = parent;
    HWND window = WindowOf(this);
    if (FParent != nullptr) {
        FParent->FControls.push_back(this);
        if (FParentFont) {
            FFont = FParent->Font();
            ApplyFont();
        }
        // If the parent has no client window yet, only the lists and the font change here.
        if (window != nullptr && FParent->ClientHandle() != nullptr) {
            ::SetParent(window, FParent->ClientHandle()->Window);
            PlaceChild(*this);
            ShowWindow(window, FVisible ? SW_SHOWNA : SW_HIDE);
        }
        FParent->ChildrenChanged();
    } else if (window != nullptr) {
        // Hidden without touching FVisible, so the next parent shows it again if it was visible.
        ShowWindow(window, SW_HIDE);
        ::SetParent(window, ApplicationWindow());
    }
}

void TControl::SetBounds(const TBounds& bounds)
{
    FBounds = bounds;
    PlaceChild(*this);
    if (FParent != nullptr)
        FParent->ChildrenChanged();
}

void TControl::SetVisible(bool visible)
{
    FVisible = visible;
    // Without a parent the window stays hidden; SetParent applies the stored value later.
    if (HWND window = WindowOf(this); window != nullptr && FParent != nullptr)
        ShowWindow(window, visible ? SW_SHOWNA : SW_HIDE);
    if (FParent != nullptr)
        FParent->ChildrenChanged();
}

void TControl::ApplyFont()
{
    if (HWND window = WindowOf(this))
        SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(FFont)), TRUE);
}

void TControl::SetColor(TColor color)
{
    FColor = color;
    // Nothing is painted here: the whole client area is marked for erasing and repainting.
    if (HWND window = WindowOf(this))
        InvalidateRect(window, nullptr, TRUE);
}

bool TControl::Focused() const
{
    HWND window = WindowOf(this);
    return window != nullptr && GetFocus() == window;
}

void TControl::SetFocus()
{
    // Without a window the request is dropped, not remembered.
    if (HWND window = WindowOf(this))
        ::SetFocus(window);
}
