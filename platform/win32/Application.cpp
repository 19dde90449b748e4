// The application on Win32: its zero-size top-level window that carries the taskbar entry and owns the
// forms and boxes, the run loop with the failure dispatch around every message, the start-up show command,
// the failure displays, and the backend services the portable code asks for.
#include "platform/Backend_p.h"
#include "platform/Forms.h"
#include "platform/win32/Window_p.h"

namespace {

HWND AppWindow = nullptr;
// Set once the application object is made; its window's messages before that get the defaults.
TApplication* Made = nullptr;
// Started minimised (show command 7): the main form is shown once the application is restored.
bool ShowMainFormOnRestore = false;

LRESULT AppMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    TForm* main = Made->MainForm();
    HWND mainWindow = WindowOf(main);
    switch (message) {
    case WM_SIZE:
        if (wParam == SIZE_RESTORED && ShowMainFormOnRestore && main != nullptr) {
            ShowMainFormOnRestore = false;
            ShowForm(*main, SW_SHOWNORMAL);
        }
        break;
    case WM_ACTIVATE:
        // The application's window stands in for the main form on the taskbar: activating it
        // activates the form.
        if (LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0 && mainWindow != nullptr &&
            IsWindowVisible(mainWindow) && IsWindowEnabled(mainWindow)) {
            SetActiveWindow(mainWindow);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (main != nullptr)
            main->Close();
        return 0;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK AppProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (Made == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    LRESULT result = 0;
    Dispatch([&] { result = AppMessage(window, message, wParam, lParam); });
    return result;
}

HWND CreateAppWindow()
{
    return CreateWindowExA(0, RegisterWindowClass("TApplication", &AppProc, 0), "",
                           WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                           GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
}

// One turn of the loop: the form's dialog keys first, then the message to its window.
void HandleMessage(MSG& msg)
{
    Dispatch([&] {
        if (!FormDialogKey(msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    });
}

// A typed character, taken from the queue as UTF-16 before the system turns it into the code page with a
// look-alike (ü as u): it goes to its window as its bytes in the code page, or as "?" where the code page
// lacks it, one for a surrogate pair too, so that what is shown is what a save writes.
void HandleTypedCharacter(MSG& msg)
{
    static bool pairBegun = false;
    const auto unit = static_cast<wchar_t>(msg.wParam);
    if (pairBegun && IS_LOW_SURROGATE(unit)) {
        pairBegun = false;
        return;
    }
    pairBegun = IS_HIGH_SURROGATE(unit);
    const std::optional<std::string> exact =
        pairBegun ? std::nullopt : AnsiExactly(std::wstring_view(&unit, 1));
    const std::string bytes = exact.value_or("?");
    Dispatch([&] {
        for (const char byte : bytes) { // a double-byte character as its lead byte, then its trail byte
            MSG one = msg;
            one.wParam = static_cast<unsigned char>(byte);
            DispatchMessageA(&one);
        }
    });
}

// The next message, a typed character first: false when the queue holds none.
bool TakeMessage(MSG& msg)
{
    if (PeekMessageW(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE))
        return true;
    return PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) != 0;
}

void Handle(MSG& msg)
{
    if (msg.message == WM_CHAR)
        HandleTypedCharacter(msg);
    else
        HandleMessage(msg);
}

// A modal box owned by the application's window, which stands for the time of the box on the monitor
// of the active form.
int RunBox(const std::string& text, const std::string& caption, UINT flags)
{
    const TModalState modal;
    HMONITOR own = MonitorFromWindow(AppWindow, MONITOR_DEFAULTTONEAREST);
    HMONITOR active =
        modal.ActiveForm() != nullptr ? MonitorFromWindow(modal.ActiveForm(), MONITOR_DEFAULTTONEAREST) : own;
    RECT before{};
    GetWindowRect(AppWindow, &before);
    const bool moved = active != own;
    if (moved) {
        MONITORINFO mi{sizeof mi, {}, {}, 0};
        GetMonitorInfoA(active, &mi);
        SetWindowPos(AppWindow, nullptr, (mi.rcMonitor.left + mi.rcMonitor.right) / 2,
                     (mi.rcMonitor.top + mi.rcMonitor.bottom) / 2, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    const int answer = MessageBoxA(AppWindow, text.c_str(), caption.c_str(), flags);
    if (moved)
        SetWindowPos(AppWindow, nullptr, before.left, before.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return answer;
}

BOOL CALLBACK DisableWindow(HWND window, LPARAM list)
{
    if (window != AppWindow && IsWindowVisible(window) && IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    }
    return TRUE;
}

BOOL CALLBACK PaintNow(HWND window, LPARAM)
{
    if (IsWindowVisible(window))
        UpdateWindow(window);
    return TRUE;
}

} // namespace

HWND ApplicationWindow()
{
    (void)Application.operator->();
    return AppWindow;
}

int MainFormShowCommand(const STARTUPINFOA& startup)
{
    if ((startup.dwFlags & STARTF_USESHOWWINDOW) == 0)
        return SW_SHOWNORMAL;
    switch (startup.wShowWindow) {
    case SW_SHOWMAXIMIZED:
        return SW_SHOWMAXIMIZED;
    case SW_SHOWMINNOACTIVE:
        return SW_SHOWMINNOACTIVE;
    default:
        return SW_SHOWNORMAL;
    }
}

TModalState::TModalState()
{
    FActive = GetActiveWindow();
    if (FActive == nullptr || FActive == AppWindow)
        FActive = WindowOf(Application->MainForm());
    FFocus = GetFocus();
    if (FFocus == nullptr && FActive != nullptr)
        if (const TControlHandle* form = HandleOf(FActive))
            FFocus = form->LastFocus;
    EnumThreadWindows(GetCurrentThreadId(), &DisableWindow, reinterpret_cast<LPARAM>(&FDisabled));
}

TModalState::~TModalState()
{
    for (HWND window : FDisabled)
        if (IsWindow(window))
            EnableWindow(window, TRUE);
    if (FActive != nullptr && IsWindow(FActive) && IsWindowVisible(FActive))
        SetActiveWindow(FActive);
    if (FFocus != nullptr && IsWindow(FFocus) && IsWindowVisible(FFocus))
        SetFocus(FFocus);
}

namespace backend {

std::string StartApplication(TApplication& application, const std::string& title)
{
    AppWindow = CreateAppWindow();
    SetWindowTextA(AppWindow, title.c_str());
    // The title is what the window holds: at most 255 characters.
    char held[256] = {};
    GetWindowTextA(AppWindow, held, sizeof held);
    Made = &application;
    return held;
}

void ShowStartupFailure(const std::string& text)
{
    MessageBoxA(nullptr, text.c_str(), "Application Error", MB_OK | MB_ICONSTOP | MB_TASKMODAL);
}

void RunLoop(TForm& mainForm)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = MainFormShowCommand(startup);
    if (show == SW_SHOWMINNOACTIVE) {
        ShowMainFormOnRestore = true;
        ShowWindow(AppWindow, SW_SHOWMINNOACTIVE);
    } else {
        ShowWindow(AppWindow, SW_SHOWNA);
        ::ShowForm(mainForm, show);
    }
    MSG msg{};
    while (!Made->Terminated()) {
        if (!TakeMessage(msg)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT)
            break;
        Handle(msg);
    }
}

void EndRun()
{
    ShowWindow(AppWindow, SW_HIDE);
}

void QuitLoop()
{
    PostQuitMessage(0);
}

bool ProcessMessages()
{
    MSG msg{};
    while (TakeMessage(msg)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop that waits for it
            return false;
        }
        Handle(msg);
    }
    return true;
}

void BeginBusy()
{
    EnumThreadWindows(GetCurrentThreadId(), PaintNow, 0);
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
}

void EndBusy()
{
    // The window under the pointer sets its own cursor again with the next WM_SETCURSOR.
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
}

void ReleaseMouse()
{
    if (HWND capture = GetCapture())
        SendMessageA(capture, WM_CANCELMODE, 0, 0);
}

void ShowFailureBox(const std::string& text)
{
    RunBox(text, Application->Title(), MB_OK | MB_ICONSTOP);
}

void ShowOtherFailure(const char* what)
{
    RunBox(what, Application->Title(), MB_OK | MB_ICONSTOP);
}

int ScreenPixelsPerInch()
{
    HDC dc = GetDC(nullptr);
    const int ppi = dc != nullptr ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
    ReleaseDC(nullptr, dc);
    return ppi > 0 ? ppi : 96;
}

// The height of the text "0" in the font, which is the cell height the stored text height was measured as.
int MeasureTextHeight(const TFont& font)
{
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, FontHandle(font));
    SIZE size{};
    GetTextExtentPoint32A(dc, "0", 1, &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cy;
}

// The executable's path, for the start-up's last-resort box and the tests.
std::string ExecutablePath()
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return "fayly";
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace backend
