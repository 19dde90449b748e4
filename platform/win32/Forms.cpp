// TForm over a top-level window of the library's own class, owned by the application's window: the
// stored place and outer size, the client area that scrolls when it is too small for the controls, the
// dialog keys, the default button, and the focus that comes back when the form is activated again.
#include "platform/Forms.h"

#include "platform/Files.h"
#include "platform/StdCtrls.h"
#include "platform/win32/Window_p.h"

#include <algorithm>
#include <map>

namespace {

// Null for a window without a handle, for a handle whose control is already going, and for a
// control that is not a form: dynamic_cast of a null pointer gives null.
TForm* FormOf(HWND window)
{
    const TControlHandle* handle = HandleOf(window);
    return handle != nullptr ? dynamic_cast<TForm*>(handle->Control) : nullptr;
}

// The form a control's window stands on, or null.
TForm* ParentFormOf(HWND child)
{
    // Only the direct parent counts: a control standing on another control gives null, and so does
    // a form itself.
    const TControlHandle* handle = HandleOf(child);
    if (handle == nullptr || handle->Control == nullptr)
        return nullptr;
    return dynamic_cast<TForm*>(handle->Control->Parent());
}

HBRUSH BrushOf(TColor color)
{
    // The high bit marks a system colour whose index is in the low byte. The system owns those
    // brushes, so they stay out of the map below.
    if ((color & 0x80000000u) != 0)
        return GetSysColorBrush(static_cast<int>(color & 0xFF));
    // One brush per distinct colour, kept for the run. FormMessage hands these brushes to the
    // system, which paints with them after the message has returned, so they must not be deleted
    // there.
    static std::map<TColor, HBRUSH> brushes;
    auto [it, added] = brushes.try_emplace(color, nullptr);
    if (added)
        it->second = CreateSolidBrush(ColorRefOf(color));
    return it->second;
}

void FocusFirst(TForm& form)
{
    TControlHandle* handle = form.Handle();
    if (handle->LastFocus != nullptr && IsWindow(handle->LastFocus) &&
        IsChild(handle->Window, handle->LastFocus) && IsWindowVisible(handle->LastFocus)) {
        SetFocus(handle->LastFocus);
        return;
    }
    if (HWND first = WindowOf(form.FindNextControl(nullptr, true)))
        SetFocus(first);
}

void ScrollTo(TForm& form, int x, int y)
{
    TControlHandle* handle = form.Handle();
    // UpdateScrollBars ends here on every size change; an unchanged offset must not move and
    // repaint everything.
    if (x == handle->ScrollX && y == handle->ScrollY)
        return;
    handle->ScrollX = x;
    handle->ScrollY = y;
    SetScrollPos(handle->Window, SB_HORZ, x, TRUE);
    SetScrollPos(handle->Window, SB_VERT, y, TRUE);
    // Places are worked out from the stored Left and Top, not from where the windows are now, so
    // repeated scrolling adds up no error: Left 100 at offset 30 puts the window at 70.
    for (std::size_t i = 0; i < form.ControlCount(); ++i) {
        const TControl* c = form.Controls(i);
        if (HWND w = WindowOf(c))
            SetWindowPos(w, nullptr, c->Left() - x, c->Top() - y, 0, 0,
                         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
    }
    InvalidateRect(handle->Window, nullptr, TRUE);
}

SIZE ClientSize(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// The window's own scroll bars: a range of the controls' extent, a page of the client size. Which bars are
// needed follows from the client area as it is with no bar shown, so that the bars shown now, which take
// room from it, never decide whether they stay: a bar is needed where the controls pass that area, or where
// they pass what the other bar, needed, leaves of it. A bar whose page holds its whole range is hidden by the
// system.
void UpdateScrollBars(TForm& form)
{
    TControlHandle* handle = form.Handle();
    // With AutoScroll off the range is empty, which hides both bars and brings the offset back to
    // 0.
    const TBounds range = form.AutoScroll() ? form.ScrollRange() : TBounds{};
    const LONG_PTR style = GetWindowLongPtrA(handle->Window, GWL_STYLE);
    const int barX = GetSystemMetrics(SM_CXVSCROLL), barY = GetSystemMetrics(SM_CYHSCROLL);
    const SIZE shown = ClientSize(handle->Window);
    // Adds back the room taken by a bar that is shown now, giving the client area as if there were
    // none.
    const int fullX = static_cast<int>(shown.cx) + ((style & WS_VSCROLL) != 0 ? barX : 0);
    const int fullY = static_cast<int>(shown.cy) + ((style & WS_HSCROLL) != 0 ? barY : 0);
    // Each bar can make the other one necessary. With a bar thickness of 17, an area of 300 by 200
    // and a range of 290 by 250, the height needs the vertical bar, which leaves 283 of the width,
    // less than 290, so both bars are needed and the page is 283 by 183.
    bool horz = range.Width > fullX;
    bool vert = range.Height > fullY || (horz && range.Height > fullY - barY);
    horz = horz || (vert && range.Width > fullX - barX);
    const int clientX = std::max(0, fullX - (vert ? barX : 0));
    const int clientY = std::max(0, fullY - (horz ? barY : 0));
    // A client area that has grown pulls the offset back, so that no empty strip shows past the
    // controls: with a range of 250 and a height of 230, an offset of 60 becomes 20.
    const int x = std::clamp(handle->ScrollX, 0, std::max(0, range.Width - clientX));
    const int y = std::clamp(handle->ScrollY, 0, std::max(0, range.Height - clientY));
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 0, 0, 0, 0};
    // The system counts nMax as part of the range, hence the 1 taken off.
    si.nMax = std::max(0, range.Width - 1);
    si.nPage = static_cast<UINT>(clientX);
    si.nPos = x;
    // Showing or hiding a bar changes the client area and can bring WM_SIZE, which calls this
    // function again. That settles, because the need for bars is worked out from the area without
    // them.
    SetScrollInfo(handle->Window, SB_HORZ, &si, TRUE);
    si.nMax = std::max(0, range.Height - 1);
    si.nPage = static_cast<UINT>(clientY);
    si.nPos = y;
    SetScrollInfo(handle->Window, SB_VERT, &si, TRUE);
    ScrollTo(form, x, y);
}

// An arrow moves 8 pixels, a click in the bar nine tenths of the client size.
void Scroll(TForm& form, int bar, int code)
{
    TControlHandle* handle = form.Handle();
    const SIZE client = ClientSize(handle->Window);
    // At least 1, so that a click in the bar still moves in a tiny window.
    const int page = std::max(1, static_cast<int>(bar == SB_HORZ ? client.cx : client.cy) * 9 / 10);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(handle->Window, bar, &si);
    int pos = si.nPos;
    switch (code) {
    case SB_LINEUP:
        pos -= 8;
        break;
    case SB_LINEDOWN:
        pos += 8;
        break;
    case SB_PAGEUP:
        pos -= page;
        break;
    case SB_PAGEDOWN:
        pos += page;
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        // The position in the message has only 16 bits; nTrackPos has the full value.
        pos = si.nTrackPos;
        break;
    case SB_TOP:
        pos = 0;
        break;
    case SB_BOTTOM:
        pos = si.nMax;
        break;
    // SB_ENDSCROLL, sent when the mouse is let go, ends here and moves nothing.
    default:
        return;
    }
    // The last position that still fills the page: nMax 249 with a page of 183 gives 67, the same
    // limit UpdateScrollBars uses. SB_BOTTOM relies on this clamp.
    const int limit = std::max(0, si.nMax - static_cast<int>(si.nPage) + 1);
    pos = std::clamp(pos, 0, limit);
    if (bar == SB_HORZ)
        ScrollTo(form, pos, handle->ScrollY);
    else
        ScrollTo(form, handle->ScrollX, pos);
}

LRESULT FormMessage(TForm& form, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND: {
        const TControlHandle* child = HandleOf(reinterpret_cast<HWND>(lParam));
        TControl* control = child != nullptr ? child->Control : nullptr;
        if (auto* button = dynamic_cast<TButton*>(control); button != nullptr && HIWORD(wParam) == BN_CLICKED)
            button->Click();
        else if (auto* memo = dynamic_cast<TMemo*>(control); memo != nullptr && HIWORD(wParam) == EN_CHANGE)
            memo->Change();
        return 0;
    }
    case WM_CLOSE:
        form.Close();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window, focus))
                form.Handle()->LastFocus = focus;
        } else if (HIWORD(wParam) == 0) {
            FocusFirst(form);
        }
        return 0;
    case WM_SETFOCUS:
        FocusFirst(form);
        return 0;
    case WM_SIZE:
        UpdateScrollBars(form);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (lParam == 0) {
            Scroll(form, message == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
            return 0;
        }
        break;
    case WM_ERASEBKGND: {
        RECT r{};
        GetClientRect(window, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, BrushOf(form.Color()));
        return 1;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
        if (const TControlHandle* child = HandleOf(reinterpret_cast<HWND>(lParam));
            child != nullptr && child->Control != nullptr) {
            auto* dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, ColorRefOf(child->Control->Font().Color));
            SetBkColor(dc, ColorRefOf(child->Control->Color()));
            return reinterpret_cast<LRESULT>(BrushOf(child->Control->Color()));
        }
        break;
    case WM_SYSCOMMAND:
        // The taskbar entry is the application's window: minimising the main form minimises that,
        // which hides the forms it owns until it is restored.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && Application->MainForm() == &form) {
            ShowWindow(ApplicationWindow(), SW_MINIMIZE);
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that arrive while CreateWindowExA is still running come before the form has its
    // handle, and get the default treatment.
    TForm* form = FormOf(window);
    if (form == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    LRESULT result = 0;
    bool handled = false;
    // Exceptions must not pass through the system's call into this procedure. The flag is set
    // last, so it stays false when FormMessage throws.
    Dispatch([&] {
        result = FormMessage(*form, window, message, wParam, lParam);
        handled = true;
    });
    // A failed handler: the message counts as handled.
    return handled ? result : 0;
}

} // namespace

const char* FormClassName()
{
    static const char* name = RegisterWindowClass("TFaylyForm", &FormProc, CS_DBLCLKS);
    return name;
}

void ScrollIntoView(HWND child)
{
    TForm* form = ParentFormOf(child);
    if (form == nullptr)
        return;
    const TControlHandle* handle = form->Handle();
    RECT r{};
    GetWindowRect(child, &r);
    // From screen to client coordinates. These already include the present scroll offset, so the
    // corrections below are added to it.
    MapWindowPoints(nullptr, handle->Window, reinterpret_cast<POINT*>(&r), 2);
    const SIZE client = ClientSize(handle->Window);
    int x = handle->ScrollX, y = handle->ScrollY;
    // Scrolls just far enough to show the right edge, but never pushes the left edge out. In a
    // width of 300, a control from 280 to 360 moves by 60; one from 20 to 400 moves by 20, not
    // 100.
    if (r.right > client.cx)
        x += std::min(r.right - client.cx, r.left);
    else if (r.left < 0)
        x += r.left;
    if (r.bottom > client.cy)
        y += std::min(r.bottom - client.cy, r.top);
    else if (r.top < 0)
        y += r.top;
    ScrollTo(*form, std::max(0, x), std::max(0, y));
}

void MoveFocusInForm(HWND from, bool next)
{
    TForm* form = ParentFormOf(from);
    if (form == nullptr)
        return;
    if (HWND to = WindowOf(form->FindNextControl(HandleOf(from)->Control, next)))
        SetFocus(to);
}

bool FormDialogKey(const MSG& msg)
{
    if (msg.message != WM_KEYDOWN)
        return false;
    const TControlHandle* handle = HandleOf(msg.hwnd);
    // Only keys meant for a control standing directly on a form are handled; those for the form
    // window itself go the normal way.
    if (handle == nullptr || handle->Control == nullptr || ParentFormOf(msg.hwnd) == nullptr)
        return false;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    auto* memo = dynamic_cast<TMemo*>(handle->Control);
    switch (msg.wParam) {
    case VK_TAB:
        // Ctrl+Tab is left to the control, as is Tab in a memo that wants it for its text.
        if (ctrl || alt || (memo != nullptr && memo->WantTabs()))
            return false;
        MoveFocusInForm(msg.hwnd, !shift);
        return true;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        // Other controls need the arrows themselves, a memo for its caret for example.
        if (!handle->Button)
            return false;
        MoveFocusInForm(msg.hwnd, msg.wParam == VK_RIGHT || msg.wParam == VK_DOWN);
        return true;
    case VK_RETURN:
        // A memo that wants returns gets the key as a line break; otherwise the key is used up
        // with no effect.
        if (memo != nullptr)
            return !memo->WantReturns();
        if (auto* button = dynamic_cast<TButton*>(handle->Control)) {
            // Bit 30 is set when the key was already down, so holding Enter clicks once. Repeats
            // and combinations are still used up and do not reach the button.
            const bool repeat = (msg.lParam & (1 << 30)) != 0;
            if (!shift && !ctrl && !alt && !repeat)
                button->Click();
            return true;
        }
        return false;
    case VK_ESCAPE:
        // No button of a form is a cancel button.
        return true;
    default:
        return false;
    }
}

namespace backend {

TControlHandlePtr CreateFormHandle(TForm& form)
{
    HWND window =
        CreateWindowExA(0, FormClassName(), "", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0,
                        0, 0, ApplicationWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr)
        throw EInvalidOperation("Error creating window. " +
                                SysErrorMessage(static_cast<int>(GetLastError())));
    return TControlHandlePtr(new TControlHandle(window, &form));
}

TControlHandle* FormClient(const TControlHandle& form)
{
    return const_cast<TControlHandle*>(&form);
}

void SetFormBounds(TControlHandle& form, const TBounds& bounds)
{
    SetWindowPos(form.Window, nullptr, bounds.Left, bounds.Top, bounds.Width, bounds.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormChildrenChanged(TForm& form)
{
    UpdateScrollBars(form);
}

void ShowForm(TForm& form)
{
    ::ShowForm(form, SW_SHOWNORMAL);
}

TControl* FocusedControl(const TForm& form)
{
    HWND focus = GetFocus();
    if (focus == nullptr || !IsChild(WindowOf(&form), focus))
        focus = form.Handle()->LastFocus;
    const TControlHandle* handle = HandleOf(focus);
    return handle != nullptr ? handle->Control : nullptr;
}

} // namespace backend

void ShowForm(TForm& form, int showCommand)
{
    HWND window = WindowOf(&form);
    LONG_PTR style = GetWindowLongPtrA(window, GWL_STYLE) &
                     ~static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW | WS_POPUP | WS_DLGFRAME | WS_BORDER);
    LONG_PTR exStyle = GetWindowLongPtrA(window, GWL_EXSTYLE) & ~static_cast<LONG_PTR>(WS_EX_TOOLWINDOW);
    const TFrameStyle frame = FrameStyleOf(form);
    if (!frame.Border)
        style |= WS_POPUP;
    else {
        style |= WS_CAPTION | (frame.Sizeable ? WS_THICKFRAME : 0);
        if (frame.Tool)
            exStyle |= WS_EX_TOOLWINDOW;
        if (frame.SystemMenu)
            style |= WS_SYSMENU;
        if (frame.Minimize)
            style |= WS_MINIMIZEBOX;
        if (frame.Maximize)
            style |= WS_MAXIMIZEBOX;
    }
    SetWindowLongPtrA(window, GWL_STYLE, style);
    SetWindowLongPtrA(window, GWL_EXSTYLE, exStyle);
    TBounds b = form.BoundsRect();
    if (form.Position() == TPosition::ScreenCenter || form.Position() == TPosition::DesktopCenter) {
        b.Left = (GetSystemMetrics(SM_CXSCREEN) - b.Width) / 2;
        b.Top = (GetSystemMetrics(SM_CYSCREEN) - b.Height) / 2;
    }
    SetWindowPos(window, nullptr, b.Left, b.Top, b.Width, b.Height,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    ShowWindow(window, showCommand);
    if (showCommand != SW_SHOWNOACTIVATE && showCommand != SW_SHOWMINNOACTIVE) {
        SetForegroundWindow(window);
        SetActiveWindow(window);
    }
    UpdateWindow(window);
}
