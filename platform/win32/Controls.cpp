// Controls over their windows: the handle that ties a window to its control, parking and parenting,
// place and size in the parent's scrolled client area, fonts and colours, focus.
#include "platform/Charset_p.h"
#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/win32/Window_p.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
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
                // "?" for each character it lacks, never the look-alike the system's own CF_TEXT gives.
                std::optional<std::string> ansi;
                if (OpenClipboard(window)) {
                    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                        if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
                            ansi = AnsiKeepingToCodePage(text);
                            GlobalUnlock(data);
                        }
                    }
                    CloseClipboard();
                }
                // The memo's rule for a paste: what passes the capacity goes in not at all, and says so,
                // where the edit class would cut it short unseen.
                if (auto* memo = dynamic_cast<TMemo*>(handle->Control); memo != nullptr && ansi) {
                    memo->CheckInsert(ansi->size(),
                                      static_cast<std::size_t>(std::count(ansi->begin(), ansi->end(), '\n')),
                                      [window] {
                                          DWORD from = 0;
                                          DWORD to = 0;
                                          SendMessageA(window, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                                                       reinterpret_cast<LPARAM>(&to));
                                          return static_cast<std::size_t>(to - from);
                                      });
                }
                if (ansi)
                    SendMessageA(window, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(ansi->c_str()));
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

const char* RegisterWindowClass(const char* name, WNDPROC proc, UINT style)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = LoadIconA(wc.hInstance, "MAINICON");
    if (wc.hIcon == nullptr)
        wc.hIcon = LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = name;
    RegisterClassExA(&wc);
    return name;
}

// With the top bit set, the low byte is a system colour index: 0x8000000F gives GetSysColor(15).
// Otherwise the low 24 bits are the colour itself.
COLORREF ColorRefOf(TColor color)
{
    if ((color & 0x80000000u) != 0)
        return GetSysColor(static_cast<int>(color & 0xFF));
    return static_cast<COLORREF>(color & 0xFFFFFF);
}

HFONT FontHandle(const TFont& font)
{
    using TKey = std::tuple<std::string, int, bool, bool, bool, bool>;
    static std::map<TKey, HFONT> fonts;
    const TKey key{font.Name, font.Height, font.Bold, font.Italic, font.Underline, font.StrikeOut};
    auto [it, added] = fonts.try_emplace(key, nullptr);
    if (added)
        it->second = CreateFontA(font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic,
                                 font.Underline, font.StrikeOut, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                 backend::AnsiFromUtf8(font.Name).c_str());
    return it->second;
}

void TControlHandleRelease::operator()(TControlHandle* handle) const noexcept
{
    handle->Control = nullptr;
    delete handle;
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

namespace backend {

void SetHandleParent(TControlHandle& handle, TControlHandle* client)
{
    if (client != nullptr) {
        ::SetParent(handle.Window, client->Window);
    } else {
        ShowWindow(handle.Window, SW_HIDE);
        ::SetParent(handle.Window, ApplicationWindow());
    }
}

void PlaceHandle(const TControl& control)
{
    PlaceChild(control);
}

void ShowHandle(TControlHandle& handle, bool visible)
{
    ShowWindow(handle.Window, visible ? SW_SHOWNA : SW_HIDE);
}

void SetHandleFont(TControlHandle& handle, const TFont& font)
{
    SendMessageA(handle.Window, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(font)), TRUE);
}

// The colour is painted by the parent's WM_CTLCOLOR answer, a form's by its WM_ERASEBKGND.
void SetHandleColor(TControlHandle& handle, TColor)
{
    InvalidateRect(handle.Window, nullptr, TRUE);
}

void SetHandleCaption(TControlHandle& handle, const std::string& caption)
{
    SetWindowTextA(handle.Window, backend::AnsiFromUtf8(caption).c_str());
}

bool HandleFocused(const TControlHandle& handle)
{
    return GetFocus() == handle.Window;
}

void FocusHandle(TControlHandle& handle)
{
    ::SetFocus(handle.Window);
}

bool CanFocus(const TControl& control)
{
    HWND w = WindowOf(&control);
    return w != nullptr && dynamic_cast<const TWinControl*>(&control) != nullptr && IsWindowVisible(w) &&
           IsWindowEnabled(w);
}

} // namespace backend
