// TButton over the BUTTON class and TMemo over the EDIT class, both ANSI windows: the edit area's text
// goes in and out as bytes of the code page with WM_SETTEXT and WM_GETTEXT.
#include "platform/StdCtrls.h"

#include "platform/Backend_p.h"
#include "platform/Files.h"
#include "platform/LineBreaks.h"
#include "platform/SysUtils.h"
#include "platform/win32/Window_p.h"

namespace {

// A system control, parked on the application's window until it gets a parent.
HWND CreateControl(const char* className, DWORD style, DWORD exStyle)
{
    HWND window = CreateWindowExA(exStyle, className, "", WS_CHILD | WS_TABSTOP | style, 0, 0, 0, 0,
                                  ApplicationWindow(), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr)
        throw EInvalidOperation("Error creating window. " +
                                SysErrorMessage(static_cast<int>(GetLastError())));
    return window;
}

// A text set by the program is the unchanged text from then on.
bool SetEditText(HWND window, const char* text)
{
    if (SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) == FALSE)
        return false;
    SendMessageA(window, EM_SETMODIFY, FALSE, 0);
    return true;
}

// The edit window's style for the memo's properties: word wrap is a multi-line edit without
// horizontal scrolling; the selection shows while unfocused only when HideSelection is off.
DWORD EditStyle(const TMemo& memo)
{
    DWORD style = ES_MULTILINE | ES_AUTOVSCROLL | ES_LEFT;
    if (memo.WantReturns())
        style |= ES_WANTRETURN;
    if (!memo.WordWrap())
        style |= ES_AUTOHSCROLL;
    if (!memo.HideSelection())
        style |= ES_NOHIDESEL;
    if (memo.ReadOnly())
        style |= ES_READONLY;
    const TScrollStyle bars = memo.ScrollBars();
    if (bars == TScrollStyle::Vertical || bars == TScrollStyle::Both)
        style |= WS_VSCROLL;
    if (!memo.WordWrap() && (bars == TScrollStyle::Horizontal || bars == TScrollStyle::Both))
        style |= WS_HSCROLL;
    return style;
}

// The edit class takes its word wrap and scroll bars only when its window is made, so a change of them
// makes the window anew, in the same place, with the same text and font.
void RecreateEdit(TMemo& memo)
{
    HWND old = WindowOf(&memo);
    const std::string text = memo.GetText();
    HWND parent = GetParent(old);
    RECT r{};
    GetWindowRect(old, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    const bool visible = (GetWindowLongPtrA(old, GWL_STYLE) & WS_VISIBLE) != 0;
    const bool focused = GetFocus() == old;
    const LRESULT modified = SendMessageA(old, EM_GETMODIFY, 0, 0);
    HWND window = CreateWindowExA(WS_EX_CLIENTEDGE, "EDIT", "", WS_CHILD | WS_TABSTOP | EditStyle(memo),
                                  r.left, r.top, r.right - r.left, r.bottom - r.top, parent, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr)
        throw EInvalidOperation("Error creating window. " +
                                SysErrorMessage(static_cast<int>(GetLastError())));
    SetWindowPos(window, old, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(window, EM_SETLIMITTEXT, memo.Capacity(), 0);
    SendMessageA(window, WM_SETFONT, reinterpret_cast<WPARAM>(FontHandle(memo.Font())), FALSE);
    SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    SendMessageA(window, EM_SETMODIFY, modified != 0 ? TRUE : FALSE, 0);
    memo.Handle()->Replace(window);
    if (visible)
        ShowWindow(window, SW_SHOWNA);
    if (focused)
        ::SetFocus(window);
}

} // namespace

namespace backend {

TControlHandlePtr CreateButtonHandle(TButton& button)
{
    TControlHandlePtr handle(new TControlHandle(CreateControl("BUTTON", BS_PUSHBUTTON, 0), &button));
    handle->Button = true;
    Subclass(*handle);
    return handle;
}

TControlHandlePtr CreateMemoHandle(TMemo& memo)
{
    TControlHandlePtr handle(
        new TControlHandle(CreateControl("EDIT", EditStyle(memo), WS_EX_CLIENTEDGE), &memo));
    Subclass(*handle);
    SendMessageA(handle->Window, EM_SETLIMITTEXT, memo.Capacity(), 0);
    return handle;
}

bool SetMemoText(TMemo& memo, std::string_view text)
{
    // The edit class keeps a lone CR or LF as it is; the memo makes every line break CR LF, as the text
    // model promises.
    const std::string copy = NormalizeLineBreaks(text);
    return SetEditText(WindowOf(&memo), copy.c_str());
}

bool TakeMemoText(TMemo& memo, std::string&& text, std::size_t end)
{
    if (!LineBreaksAreCrLf(std::string_view(text).substr(0, end), TCodePage::System())) {
        if (!SetMemoText(memo, std::string_view(text).substr(0, end)))
            return false;
        std::string().swap(text);
        return true;
    }
    text.resize(end); // the NUL the window message needs is the string's own
    if (!SetEditText(WindowOf(&memo), text.c_str()))
        return false;
    std::string().swap(text);
    return true;
}

// The EDIT class ends its text at a NUL.
bool MemoKeepsNul()
{
    return false;
}

// A multi-line edit reports no change for WM_SETTEXT.
bool MemoTellsSetText()
{
    return false;
}

std::size_t MemoTextBound(const TMemo& memo)
{
    return MemoTextLength(memo);
}

// The edit class's own flag: set by what the user types, pastes or deletes; an undo leaves it set.
bool MemoModified(const TMemo& memo)
{
    return SendMessageA(WindowOf(&memo), EM_GETMODIFY, 0, 0) != 0;
}

void SetMemoModified(TMemo& memo, bool modified)
{
    SendMessageA(WindowOf(&memo), EM_SETMODIFY, modified ? TRUE : FALSE, 0);
}

std::size_t MemoTextLength(const TMemo& memo)
{
    return static_cast<std::size_t>(SendMessageA(WindowOf(&memo), WM_GETTEXTLENGTH, 0, 0));
}

std::string MemoText(const TMemo& memo)
{
    HWND window = WindowOf(&memo);
    std::string text(MemoTextLength(memo) + 1, '\0');
    const auto got = static_cast<std::size_t>(
        SendMessageA(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(std::min(got, text.size() - 1));
    return text;
}

void ForEachMemoSlice(const TMemo& memo, const std::function<void(std::string_view)>& take)
{
    const std::string text = MemoText(memo);
    if (!text.empty())
        take(text);
}

bool MemoHasText(const TMemo& memo, std::string_view text)
{
    return MemoTextLength(memo) == text.size() && MemoText(memo) == text;
}

// The edit class holds the text as UTF-16 beside the copy the message takes; not measured on this
// backend, so the bound is generous.
std::size_t MemoMemoryFor(std::size_t bytes, std::size_t breaks)
{
    return bytes * 5 + breaks * 16;
}

// WM_SETREDRAW shows a window when painting is turned back on, so only a shown window has it turned off.
void SetMemoRedraw(TMemo& memo, bool redraw)
{
    TControlHandle* handle = memo.Handle();
    if (!redraw && !handle->RedrawOff && (GetWindowLongPtrA(handle->Window, GWL_STYLE) & WS_VISIBLE) != 0) {
        SendMessageA(handle->Window, WM_SETREDRAW, FALSE, 0);
        handle->RedrawOff = true;
    } else if (redraw && handle->RedrawOff) {
        SendMessageA(handle->Window, WM_SETREDRAW, TRUE, 0);
        handle->RedrawOff = false;
        InvalidateRect(handle->Window, nullptr, TRUE);
    }
}

void RepaintMemo(TMemo& memo)
{
    RedrawWindow(WindowOf(&memo), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW);
}

// The edit class takes its word wrap and scroll bars only when its window is made.
void MemoLayoutChanged(TMemo& memo)
{
    RecreateEdit(memo);
}

// The tab key is the form's dialog keys' to take or leave.
void MemoStateChanged(TMemo& memo)
{
    SendMessageA(WindowOf(&memo), EM_SETREADONLY, memo.ReadOnly() ? TRUE : FALSE, 0);
}

} // namespace backend
