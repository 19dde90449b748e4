#pragma once
// What the window-layer tests under Wine share: answering the modal boxes and dialogs a test brings up,
// the place of a child window, a key press through the loop, and a small form of the tests' own.
#include "mainwindow/Unit1.h"
#include "platform/Backend_p.h"
#include "platform/Charset_p.h"
#include "platform/win32/Window_p.h"

#include <functional>
#include <string>
#include <vector>

namespace wintest {

// What a modal box or dialog showed when it came up, and how it was answered.
struct TSeen {
    std::string Class, Caption, Text;
    RECT Rect{};
    bool FormsEnabled = true;
};

// Answers each modal window of the thread a moment after it is activated (a dialog may still be setting
// itself up then): answer(window, seen) records and closes it.
class TModalAnswers {
public:
    explicit TModalAnswers(std::function<void(HWND, TSeen&)> answer) : FAnswer(std::move(answer))
    {
        Current = this;
        FHook = SetWindowsHookExA(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
    }
    ~TModalAnswers()
    {
        UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    std::vector<TSeen> Seen;
    std::vector<HWND> Forms; // whose enabled state is recorded

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        if (code == HCBT_ACTIVATE && Current != nullptr) {
            auto* window = reinterpret_cast<HWND>(wParam);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (std::string(name) == "#32770")
                SetTimer(window, 1, 50, &Answer);
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Answer(HWND window, UINT, UINT_PTR id, DWORD)
    {
        KillTimer(window, id);
        if (Current == nullptr)
            return;
        TSeen seen;
        seen.Class = "#32770";
        for (HWND form : Current->Forms)
            seen.FormsEnabled = seen.FormsEnabled && IsWindowEnabled(form);
        Current->FAnswer(window, seen);
        Current->Seen.push_back(seen);
    }
    static inline TModalAnswers* Current = nullptr;
    HHOOK FHook;
    std::function<void(HWND, TSeen&)> FAnswer;
};

inline std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A message box: its caption and text, then OK.
inline void AnswerBox(HWND box, TSeen& seen)
{
    seen.Caption = WindowText(box);
    char text[1024] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.Text = text;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// A top-level window's place and outer size on the screen.
inline TBounds OuterBounds(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}
// Where the stored layout puts the main window, frame included.
constexpr TBounds MainWindowBounds{189, 123, 345, 208};

inline TBounds ClientBounds(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

inline void PressKey(WORD key, bool shift = false)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageA(GetFocus(), WM_KEYDOWN, key, 1);
    Application->ProcessMessages();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

inline std::string Ansi(const char* utf8)
{
    return backend::AnsiFromUtf8(utf8);
}

// The character in the ANSI code page as itself, or "?" where the code page has no such character: what
// typing or pasting it must give. The system's own conversion, told to take no look-alike.
inline std::string ExactOrQuestionMark(const wchar_t* character)
{
    char bytes[8] = {};
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, character, -1, bytes, sizeof bytes,
                                      nullptr, &usedDefault);
    return n <= 1 || usedDefault ? std::string("?") : std::string(bytes, static_cast<std::size_t>(n - 1));
}

// A small form of the test's own: one button whose handler does what the test sets, and the question
// before it closes.
class TTestForm : public TForm {
public:
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    std::function<void()> OnButton;
    std::function<bool()> OnCloseQuery;
    void Button1Click(TObject*)
    {
        if (OnButton)
            OnButton();
    }
    bool CloseQuery() override { return OnCloseQuery ? OnCloseQuery() : true; }
    TTestForm(TComponent* owner, std::string_view layout) : TForm(owner)
    {
        static constexpr TPublishedField<TTestForm> fields[] = {Field<&TTestForm::Button1>("Button1"),
                                                                Field<&TTestForm::Memo1>("Memo1")};
        static constexpr TPublishedHandler<TTestForm> handlers[] = {
            {"Button1Click", &TTestForm::Button1Click}};
        static constexpr TPublished<TTestForm> published{fields, handlers};
        ReadLayout(layout, published);
    }
    const char* ClassName() const override { return "TTestForm"; }
};

inline std::string TestLayout(int textHeight)
{
    return "object Form1: TTestForm\n  Left = 100\n  Top = 80\n  Width = 300\n  Height = 200\n"
           "  Caption = 'Test'\n  Font.Height = -11\n  Font.Name = 'Tahoma'\n  TextHeight = " +
           std::to_string(textHeight) +
           "\n  object Memo1: TMemo\n    Left = 10\n    Top = 20\n    Width = 30\n    Height = 40\n"
           "    TabOrder = 1\n  end\n  object Button1: TButton\n    Left = 100\n    Top = 10\n    Width = "
           "75\n"
           "    Height = 25\n    TabOrder = 0\n    OnClick = Button1Click\n  end\nend\n";
}

} // namespace wintest
