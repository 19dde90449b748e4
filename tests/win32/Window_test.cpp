// The window layer on the real Win32 interface, in process under Wine: the edit area's text through the
// EDIT class, the stored layout read into real windows, the dialog keys, the failure dispatch around a
// message, auto-scroll, the file dialog, and the show command fayly.exe starts with.
#include "mainwindow/Unit1.h"
#include "platform/Backend_p.h"
#include "platform/win32/Window_p.h"

#include <commdlg.h>
#include <cstdlib>
#include <cstring>
#include <dlgs.h>
#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// What a modal box or dialog showed when it came up, and how it was answered.
struct TSeen {
    // Class, Caption and Text stay empty unless the answer fills them; the hook object itself sets
    // only Class.
    std::string Class, Caption, Text;
    // In screen coordinates; only the file dialog test fills it, before it closes the dialog.
    RECT Rect{};
    // Starts true and is and-ed with each watched form's state, so one disabled form makes it
    // false, and with no forms listed it stays true.
    bool FormsEnabled = true;
};

// Answers each modal window of the thread a moment after it is activated (a dialog may still be setting
// itself up then): answer(window, seen) records and closes it.
class TModalAnswers {
public:
    // The hook and timer callbacks are static and find the object through Current, so one object
    // answers at a time. A newer one takes over from an older one, and its destruction leaves
    // Current null instead of giving it back.
    explicit TModalAnswers(std::function<void(HWND, TSeen&)> answer) : FAnswer(std::move(answer))
    {
        Current = this;
        // With a null module and this thread's id, the hook procedure runs in this process and
        // sees windows of this thread only. Boxes of a started program therefore never reach it.
        FHook = SetWindowsHookExA(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
    }
    ~TModalAnswers()
    {
        UnhookWindowsHookEx(FHook);
        Current = nullptr;
    }
    std::vector<TSeen> Seen;
    // Fill this before the modal window comes up: the handles are read when the timer fires.
    std::vector<HWND> Forms; // whose enabled state is recorded

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        // The system calls this before the window is activated, with its handle in wParam.
        // "#32770" is the system's dialog class, shared by message boxes and file dialogs, so
        // ordinary forms pass by without a timer.
        if (code == HCBT_ACTIVATE && Current != nullptr) {
            auto* window = reinterpret_cast<HWND>(wParam);
            char name[64] = {};
            GetClassNameA(window, name, sizeof name);
            if (std::string(name) == "#32770")
                SetTimer(window, 1, 50, &Answer);
        }
        // The result is handed on because a nonzero return from a CBT hook would prevent the
        // activation.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static void CALLBACK Answer(HWND window, UINT, UINT_PTR id, DWORD)
    {
        // A window timer repeats until it is killed. Without this, a dialog slow to close would be
        // answered and recorded a second time.
        KillTimer(window, id);
        // The timer belongs to the window, not to the object, so it can fire after the object has
        // gone.
        if (Current == nullptr)
            return;
        TSeen seen;
        seen.Class = "#32770";
        for (HWND form : Current->Forms)
            seen.FormsEnabled = seen.FormsEnabled && IsWindowEnabled(form);
        // The answer runs before the record is stored. It must close the window with a posted
        // message: the dialog then ends only after this callback has returned and Seen holds its
        // entry.
        Current->FAnswer(window, seen);
        Current->Seen.push_back(seen);
    }
    static inline TModalAnswers* Current = nullptr;
    HHOOK FHook;
    std::function<void(HWND, TSeen&)> FAnswer;
};

// Holds at most 1023 bytes; a longer text is cut there. A window without text gives an empty
// string.
std::string WindowText(HWND window)
{
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// A message box: its caption and text, then OK.
void AnswerBox(HWND box, TSeen& seen)
{
    // The text of a message box sits in a static control with the id 0xFFFF, which is why it is
    // read as a dialog item while the caption is the window's own text.
    seen.Caption = WindowText(box);
    char text[1024] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.Text = text;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

// The child's place relative to its parent's client area. GetWindowRect gives screen coordinates,
// and the RECT is mapped as two points, its top left and bottom right corner. In a scrolled form
// the result moves with the scroll position and can be negative.
TBounds ClientBounds(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// Sends one key press through the message loop to whatever has the focus, and returns once the
// queue is empty, so the caller can check the new focus at once. Some window of this thread must
// have the focus.
void PressKey(WORD key, bool shift = false)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    // A posted key message does not change the thread's key state, so Shift is set by hand; 0x80
    // is the bit that marks a key as down. It is cleared again after the messages are handled, or
    // the next key would count as shifted too.
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    PostMessageA(GetFocus(), WM_KEYDOWN, key, 1);
    Application->ProcessMessages();
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

// Expected texts are written in UTF-8 in this source, while the windows are read in the system's
// code page.
std::string Ansi(const char* utf8)
{
    return Utf8ToAnsi(utf8);
}

// A small form of the test's own: one button whose handler does what the test sets.
class TTestForm : public TForm {
public:
    TButton* Button1 = nullptr;
    TMemo* Memo1 = nullptr;
    std::function<void()> OnButton;
    // The layout's OnClick line names this method, and the handler table below ties the name to
    // it. An unset OnButton is skipped, since calling an empty std::function throws; what OnButton
    // itself throws passes through to the caller.
    void Button1Click(TObject*)
    {
        if (OnButton)
            OnButton();
    }
    TTestForm(TComponent* owner, std::string_view layout) : TForm(owner)
    {
        // The names must match the object names in the layout text; through them ReadLayout finds
        // the members that the tests later use as real controls.
        static constexpr TPublishedField<TTestForm> fields[] = {Field<&TTestForm::Button1>("Button1"),
                                                                Field<&TTestForm::Memo1>("Memo1")};
        static constexpr TPublishedHandler<TTestForm> handlers[] = {
            {"Button1Click", &TTestForm::Button1Click}};
        static constexpr TPublished<TTestForm> published{fields, handlers};
        ReadLayout(layout, published);
    }
    const char* ClassName() const override { return "TTestForm"; }
};

// Memo1 stands first in the text but has tab order 1, and Button1 second with tab order 0, so a
// test can tell tab order from order of creation. The text height sets the scale: at 96 pixels per
// inch the font measures 13, so 13 leaves the controls as stored and 10 enlarges them by 1.3.
std::string TestLayout(int textHeight)
{
    return "object Form1: TTestForm\n  Left = 100\n  Top = 80\n  Width = 300\n  Height = 200\n"
           "  Caption = 'Test'\n  Font.Height = -11\n  Font.Name = 'Tahoma'\n  TextHeight = " +
           std::to_string(textHeight) +
           "\n  object Memo1: TMemo\n    Left = 10\n    Top = 20\n    Width = 30\n    Height = 40\n"
           "    TabOrder = 1\n  end\n  object Button1: TButton\n    Left = 100\n    Top = 10\n    Width = "
           "75\n"
           "    Height = 25\n    TabOrder = 0\n    OnClick = Button1Click\n  end\nend\n";
}

// ---------------------------------------------------------------------------------------------------

TEST(MemoText, EveryByteComesBackThroughTheEditClass)
{
    // Checked only where the run sets the variable, for example to CP1251 when GetACP gives 1251;
    // this proves that the run really uses the code page it is meant to cover.
    if (const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE")) {
        EXPECT_EQ("CP" + std::to_string(GetACP()), expected);
    }
    TMemo memo(nullptr);
    // 253 byte values: zero would end the text, and a lone CR or LF would come back as a pair,
    // which has a test of its own.
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    // The second text has breaks at the start, doubled in the middle and at the end, 514 bytes in
    // all. The empty text follows the long ones, so anything left over from them would show.
    const std::string texts[] = {all, "\r\n" + all + "\r\n\r\n" + all + "\r\n", "", "\r\n", "a"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(memo.SetTextBuf(text));
        EXPECT_EQ(memo.GetTextLen(), text.size());
        EXPECT_EQ(memo.GetText(), text);
        EXPECT_TRUE(memo.HasText(text));
        std::string sliced;
        // The sizes of the slices are left open; only their concatenation in order has to give the
        // text.
        memo.ForEachTextSlice([&](std::string_view s) { sliced += s; });
        EXPECT_EQ(sliced, text);
    }
    // The window's own text is the memo's.
    char raw[8] = {};
    ASSERT_TRUE(memo.SetTextBuf("x\xC6y"));
    EXPECT_EQ(GetWindowTextA(WindowOf(&memo), raw, sizeof raw), 3);
    EXPECT_EQ(std::string(raw), "x\xC6y");
}

// Each CR LF pair counts as one break, and so does each CR or LF outside a pair. "a\r\r\nb" is a
// lone CR followed by a pair, hence two breaks; "a\n\rb" is in the wrong order for a pair and
// gives two as well. The byte 0x82 opens a two-byte character in some code pages, such as 932, and
// must not swallow the break after it.
TEST(MemoText, EveryLineBreakComesBackAsCrLf)
{
    // The edit class itself keeps a lone CR or LF; the memo's text model does not.
    const std::pair<std::string, std::string> cases[] = {{"a\nb", "a\r\nb"},
                                                         {"a\rb", "a\r\nb"},
                                                         {"a\r\r\nb", "a\r\n\r\nb"},
                                                         {"a\n\rb", "a\r\n\r\nb"},
                                                         {"\n", "\r\n"},
                                                         {"\r", "\r\n"},
                                                         {"a\r\nb\r\n", "a\r\nb\r\n"},
                                                         {"\x82\n\x82\r", "\x82\r\n\x82\r\n"}};
    TMemo memo(nullptr);
    for (const auto& [in, out] : cases) {
        ASSERT_TRUE(memo.SetTextBuf(in));
        EXPECT_EQ(memo.GetText(), out) << in;
        std::string taken = in;
        // TakeTextBuf gets a copy, since the table entry is const and is still needed for the
        // failure message.
        ASSERT_TRUE(memo.TakeTextBuf(std::move(taken)));
        EXPECT_EQ(memo.GetText(), out) << in;
    }
}

TEST(MemoText, StopsAtNulAndRefusesWhatExceedsTheCapacity)
{
    TMemo memo(nullptr);
    EXPECT_EQ(SendMessageA(WindowOf(&memo), EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(TMemo::MaxCapacity));
    // The s suffix keeps all five bytes in the string, so it is the memo, not the literal, that
    // ends the text at the zero.
    ASSERT_TRUE(memo.SetTextBuf("ab\0cd"s));
    EXPECT_EQ(memo.GetText(), "ab");
    // The limit counts bytes and refuses the whole text instead of cutting it: "12345" is one too
    // long, and "ab" stays.
    memo.SetMaxLength(4);
    EXPECT_FALSE(memo.SetTextBuf("12345"));
    EXPECT_EQ(memo.GetText(), "ab");
    std::string big = "67890";
    EXPECT_FALSE(memo.TakeTextBuf(std::move(big)));
    // A refused TakeTextBuf leaves the string unmoved, so the caller still has its text after the
    // failure.
    EXPECT_EQ(big, "67890");
    EXPECT_TRUE(memo.SetTextBuf("1234"));
    // Nine bytes, yet accepted under the limit of 4, because only the four before the zero count.
    std::string fits = "wxyz\0tail"s;
    EXPECT_TRUE(memo.TakeTextBuf(std::move(fits)));
    EXPECT_EQ(memo.GetText(), "wxyz");
}

TEST(MemoText, ATypedCharacterTheCodePageLacksBecomesAQuestionMark)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    for (wchar_t c : {L'\u0416', L'\u4E2D', L'a'})
        SendMessageW(edit, WM_CHAR, c, 1);
    // Ж is "?" too where the code page has no Cyrillic.
    EXPECT_EQ(memo.GetText(), Ansi("Ж") + "?a");
}

TEST(MemoText, APastedTextKeepsToTheCodePage)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    const std::wstring pasted = L"\u0416\u4E2D\r\nb";
    // Emptying the clipboard makes the edit window its owner, which must come before setting data.
    // The block has to be movable and include the terminating zero; once SetClipboardData succeeds
    // it belongs to the system and must not be freed here.
    ASSERT_TRUE(OpenClipboard(edit));
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(data), pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(data);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, data), nullptr);
    CloseClipboard();

    ASSERT_TRUE(memo.SetTextBuf("a"));
    // Puts the caret after the "a" with nothing selected, so the paste is added behind it and
    // replaces nothing.
    SendMessageA(edit, EM_SETSEL, 1, 1);
    SendMessageA(edit, WM_PASTE, 0, 0);
    // What the edit area holds is what a save writes: "?" for what the code page lacks.
    EXPECT_EQ(memo.GetText(), "a" + Ansi("Ж") + "?\r\nb");
    memo.SetReadOnly(true);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(memo.GetText(), "a" + Ansi("Ж") + "?\r\nb") << "nothing is pasted into a read-only area";
}

TEST(Layout, TheMainWindowIsBuiltInRealWindows)
{
    TForm1 form(Application.operator->());
    HWND window = WindowOf(&form);
    RECT outer{};
    GetWindowRect(window, &outer);
    // The numbers from here on are the stored layout's, in pixels. They hold for a screen of 96
    // pixels per inch, where neither the font nor the controls are scaled.
    EXPECT_EQ(outer.left, 189);
    EXPECT_EQ(outer.top, 123);
    EXPECT_EQ(outer.right - outer.left, 345);
    EXPECT_EQ(outer.bottom - outer.top, 208);
    EXPECT_EQ(WindowText(window), Ansi("ФАЙЛЫ"));
    EXPECT_EQ(GetWindow(window, GW_OWNER), ApplicationWindow());
    EXPECT_NE(GetWindowLongPtrA(window, GWL_STYLE) & WS_THICKFRAME, 0);

    struct TRow {
        TWinControl* Control;
        const char* Class;
        TBounds Bounds;
        const char* Text;
    };
    const TRow rows[] = {{form.Button1, "Button", {216, 16, 97, 25}, "Открыть"},
                         {form.Button2, "Button", {216, 56, 97, 25}, "Сохранить"},
                         {form.Button3, "Button", {216, 96, 97, 25}, "Сохранить как"},
                         {form.Memo1, "Edit", {16, 16, 185, 129}, ""}};
    for (const TRow& row : rows) {
        HWND child = WindowOf(row.Control);
        ASSERT_NE(child, nullptr);
        char name[32] = {};
        GetClassNameA(child, name, sizeof name);
        // Window class names do not depend on case, so "Edit" and "EDIT" are the same class.
        EXPECT_STRCASEEQ(name, row.Class);
        EXPECT_EQ(GetParent(child), window);
        EXPECT_EQ(ClientBounds(child), row.Bounds) << row.Class << " " << row.Text;
        EXPECT_EQ(WindowText(child), Ansi(row.Text));
        LOGFONTA font{};
        // WM_GETFONT returns the font handle the control draws with, so this checks the font that
        // arrived in the window, not only the form's property.
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_STREQ(font.lfFaceName, "Tahoma");
    }
    const auto style = GetWindowLongPtrA(WindowOf(form.Memo1), GWL_STYLE);
    EXPECT_NE(style & ES_MULTILINE, 0);
    EXPECT_NE(style & ES_WANTRETURN, 0);
    EXPECT_NE(style & WS_VSCROLL, 0);
    EXPECT_EQ(style & (WS_HSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL), 0); // word wrap, selection hidden
    EXPECT_NE(GetWindowLongPtrA(WindowOf(form.Memo1), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    // Tahoma at 11 pixels measures 13, the layout's text height: nothing was scaled.
    EXPECT_EQ(backend::MeasureTextHeight(form.Font()), 13);
}

TEST(Layout, ControlsAreScaledToTheMeasuredTextHeight)
{
    // Memo1: left 10 becomes 13 and the right edge 40 becomes 52, so the width is 39. Button1: the
    // right edge 175 becomes 227.5, rounded to 228, less 130 gives 98; the bottom edge 35 becomes
    // 45.5, rounded to 46, less 13 gives 33.
    TTestForm form(Application.operator->(), TestLayout(10));
    // 13 / 10: left and top scaled, width and height the scaled far edges less those.
    EXPECT_EQ(ClientBounds(WindowOf(form.Memo1)), (TBounds{13, 26, 39, 52}));
    EXPECT_EQ(ClientBounds(WindowOf(form.Button1)), (TBounds{130, 13, 98, 33}));
}

// The font follows the screen's resolution, the controls the text height measured in that font; the
// window's own place and size stay. Also run on a screen of 120 pixels per inch.
TEST(ScreenScaling, TheMainWindowFitsTheScreensResolution)
{
    const int dpi = backend::ScreenPixelsPerInch();
    if (const char* expected = std::getenv("FAYLY_EXPECT_DPI")) {
        EXPECT_EQ(dpi, std::atoi(expected));
    }
    TForm1 form(Application.operator->());
    // At 120 pixels per inch, -11 times 120 / 96 is -13.75, which MulDiv rounds to -14.
    EXPECT_EQ(form.Font().Height, MulDiv(-11, dpi, 96));
    const int measured = backend::MeasureTextHeight(form.Font());
    if (dpi != 96) {
        EXPECT_GT(measured, 13);
    }
    RECT outer{};
    GetWindowRect(WindowOf(&form), &outer);
    EXPECT_EQ(outer.right - outer.left, 345);
    EXPECT_EQ(outer.bottom - outer.top, 208);
    const std::pair<TWinControl*, TBounds> rows[] = {{form.Button1, {216, 16, 97, 25}},
                                                     {form.Button3, {216, 96, 97, 25}},
                                                     {form.Memo1, {16, 16, 185, 129}}};
    for (const auto& [control, stored] : rows) {
        // The factor is the measured text height over the stored 13, not the ratio of the
        // resolutions, as the two need not agree after rounding to whole pixels.
        EXPECT_EQ(ClientBounds(WindowOf(control)), ScaleBounds(stored, measured, 13));
        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(WindowOf(control), WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        EXPECT_EQ(font.lfHeight, MulDiv(-11, dpi, 96));
    }
}

TEST(DialogKeys, TabArrowsEnterAndEscapeOnAShownForm)
{
    TTestForm form(Application.operator->(), TestLayout(13));
    int clicks = 0;
    form.OnButton = [&] { ++clicks; };
    form.Show();
    Application->ProcessMessages();
    HWND button = WindowOf(form.Button1), memo = WindowOf(form.Memo1);
    EXPECT_EQ(GetFocus(), button) << "the first control in tab order has the focus";
    // A button reports this code while it is the default one, so the flag shows that the focus
    // made it the default.
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);

    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, 1);
    // No button of this form is set to answer Escape, so the key clicks nothing.
    PressKey(VK_ESCAPE);
    EXPECT_EQ(clicks, 1);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), memo);
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0) << "not the default now";
    // The edit area takes Enter for itself, so the form's button is not clicked.
    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, 1);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), button);
    // With two controls, Tab and Shift+Tab both wrap round and reach the same control; the step
    // back from Button1, the first in order, goes to the last.
    PressKey(VK_TAB, true);
    EXPECT_EQ(GetFocus(), memo);
    PressKey(VK_TAB, true);
    EXPECT_EQ(GetFocus(), button);
    PressKey(VK_RIGHT);
    EXPECT_EQ(GetFocus(), memo);
    PressKey(VK_LEFT); // in the edit area an arrow moves the caret
    EXPECT_EQ(GetFocus(), memo);
    form.Close();
}

TEST(FailureDispatch, AFailedHandlerIsShownAndTheLoopGoesOn)
{
    TTestForm form(Application.operator->(), TestLayout(13));
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form), button = WindowOf(form.Button1);
    ASSERT_EQ(GetFocus(), button);
    TModalAnswers answers(&AnswerBox);
    answers.Forms = {window};

    // Each pair is what the handler throws and the text the box must show. A full stop is added to
    // "Stream write error", but not after a closing quote or an existing full stop, not to an
    // empty message, and not to a plain std::exception text.
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[] { throw EFOpenError("Cannot open file \"x\""); }, "Cannot open file \"x\""},
        {[] { throw EWriteError("Stream write error"); }, "Stream write error."},
        {[] { throw EInvalidOperation("Done."); }, "Done."},
        {[] { throw EInvalidOperation(""); }, ""},
        {[] { throw std::runtime_error("not ours"); }, "not ours"},
    };
    for (const auto& [fail, shown] : cases) {
        form.OnButton = fail;
        // One answering object serves all cases, so the record is emptied for the count of one box
        // to hold each time.
        answers.Seen.clear();
        // A click as the system reports it: BN_CLICKED to the form.
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
        // The click is handled in here, and the box runs its own message loop inside that call.
        // This returns only when the timer has answered the box, so the checks below see the state
        // after it has closed.
        Application->ProcessMessages();
        ASSERT_EQ(answers.Seen.size(), 1u) << shown;
        EXPECT_EQ(answers.Seen[0].Text, shown);
        EXPECT_EQ(answers.Seen[0].Caption, Application->Title());
        EXPECT_FALSE(answers.Seen[0].FormsEnabled) << "the form is disabled while the box is up";
        EXPECT_TRUE(IsWindowEnabled(window));
        EXPECT_EQ(GetFocus(), button) << "the focus is back where it was";
    }
    // The loop goes on: the next click runs.
    bool ran = false;
    form.OnButton = [&] { ran = true; };
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    Application->ProcessMessages();
    EXPECT_TRUE(ran);
    form.Close();
}

TEST(AutoScroll, BarsAppearWhenTheClientIsTooSmallAndTheFocusIsScrolledIntoView)
{
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form);
    auto bars = [&] { return GetWindowLongPtrA(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL); };
    EXPECT_EQ(bars(), 0);

    SetWindowPos(window, nullptr, 0, 0, 200, 120, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bars(), WS_HSCROLL | WS_VSCROLL);
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(window, SB_HORZ, &si);
    // The scroll range runs from 0 to the furthest control edge less one: the buttons end at 216 +
    // 97 = 313 across, the memo at 16 + 129 = 145 down, which gives 312 and 144.
    EXPECT_EQ(si.nMax, 312);
    GetScrollInfo(window, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 144);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(si.nPage, static_cast<UINT>(client.bottom));

    SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, 0);
    // One line is 8 pixels, and scrolling down moves the child windows up.
    EXPECT_EQ(ClientBounds(WindowOf(form.Memo1)).Top, 16 - 8);
    SendMessageA(window, WM_VSCROLL, SB_TOP, 0);
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, 0);
    // A page is nine tenths of the client height, but never goes past the end, which lies at 145
    // less the client height. With a client 70 high the page of 63 counts (the end is 75) and Top
    // is -47; with 80 the end at 65 comes before the page of 72 and Top is -49.
    EXPECT_EQ(ClientBounds(WindowOf(form.Memo1)).Top,
              std::max(16 - client.bottom * 9 / 10, 16 - (145 - client.bottom)));
    SendMessageA(window, WM_VSCROLL, SB_TOP, 0);

    // Button3 stands right of and below the client area; once focused, it is in view.
    form.Button3->SetFocus();
    const TBounds b = ClientBounds(WindowOf(form.Button3));
    EXPECT_GE(b.Left, 0);
    EXPECT_GE(b.Top, 0);
    EXPECT_LE(b.Left + b.Width, client.right);
    EXPECT_LE(b.Top + b.Height, client.bottom);

    SetWindowPos(window, nullptr, 0, 0, 345, 208, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(bars(), 0);
    // The stored place again: once the bars are gone the scroll position must be back at zero, or
    // the button would stay shifted.
    EXPECT_EQ(ClientBounds(WindowOf(form.Button3)), (TBounds{216, 96, 97, 25}));
    form.Close();
}

// The bars depend on the client size alone, not on the way there: a client of 313 x 145 or more has none,
// whatever bars it had before, and one too small in one direction gets the other bar too only where the first
// takes the room the controls need.
TEST(AutoScroll, BarsFollowTheClientSizeHoweverItWasReached)
{
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form);
    auto bars = [&] { return GetWindowLongPtrA(window, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL); };
    ASSERT_EQ(bars(), 0);
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    // Taken while no bar is shown, so these are the frame and caption alone. The steps below add
    // them to the client size wanted, because SetWindowPos sets the outer size.
    const int frameX = (outer.right - outer.left) - client.right;
    const int frameY = (outer.bottom - outer.top) - client.bottom;
    const int barX = GetSystemMetrics(SM_CXVSCROLL), barY = GetSystemMetrics(SM_CYHSCROLL);
    constexpr LONG_PTR both = WS_HSCROLL | WS_VSCROLL;
    struct TStep {
        int Width, Height; // the client with no bar shown
        LONG_PTR Bars;
    };
    // At 313 x 100 the vertical bar is needed and takes width from the 313 the controls fill, so
    // the horizontal one comes too; barX more width leaves exactly 313 and only the vertical bar.
    // 200 x 145 works the same way for the height. The sizes jump to and fro so that the same
    // size, such as 313 x 145, is reached from different bars.
    const TStep steps[] = {
        {200, 120, both}, {313, 145, 0},
        {313, 100, both}, {313 + barX, 100, WS_VSCROLL},
        {400, 300, 0},    {200, 145 + barY, WS_HSCROLL},
        {200, 145, both}, {313, 145, 0},
        {200, 120, both}, {313, 120, both},
        {313, 145, 0},    {312, 145 + barY, WS_HSCROLL},
        {313, 144, both}, {500, 144, WS_VSCROLL},
        {313, 145, 0},    {345, 208, 0},
    };
    for (const TStep& step : steps) {
        SetWindowPos(window, nullptr, 0, 0, step.Width + frameX, step.Height + frameY,
                     SWP_NOMOVE | SWP_NOZORDER);
        EXPECT_EQ(bars(), step.Bars) << step.Width << " x " << step.Height;
        GetClientRect(window, &client);
        // A vertical bar costs width and a horizontal one height, so this also checks that the
        // bars really take their room and are not just style bits.
        EXPECT_EQ(client.right, step.Width - (step.Bars & WS_VSCROLL ? barX : 0))
            << step.Width << " x " << step.Height;
        EXPECT_EQ(client.bottom, step.Height - (step.Bars & WS_HSCROLL ? barY : 0))
            << step.Width << " x " << step.Height;
    }
    EXPECT_EQ(ClientBounds(WindowOf(form.Button3)), (TBounds{216, 96, 97, 25}));
    form.Close();
}

TEST(FileDialog, StartsWithTheFileNameStandsOneThirdDownAndReturnsTheFullPath)
{
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    // GetTempPathA ends the folder with a backslash, so the name is added directly.
    const std::string start = std::string(folder) + "start.txt";
    std::string typed = std::string(folder) + "typed.txt";

    for (TOpenDialog* dialog :
         {static_cast<TOpenDialog*>(form.OpenDialog1), static_cast<TOpenDialog*>(form.SaveDialog1)}) {
        // The dialog gets the full path but is expected to show only the name, with the folder
        // opened around it.
        dialog->SetFileName(start);
        std::string startedWith;
        // The dialog is placed once it has set itself up; it is answered a moment later.
        TModalAnswers answers([&](HWND window, TSeen& seen) {
            char name[MAX_PATH] = {};
            // The file name field is the combo box cmb13 in some forms of the common dialog and
            // the edit field edt1 in others. Both are tried for reading and for writing; a call
            // for one that is absent has no effect.
            GetDlgItemTextA(window, cmb13, name, sizeof name);
            if (name[0] == 0)
                GetDlgItemTextA(window, edt1, name, sizeof name);
            startedWith = name;
            GetWindowRect(window, &seen.Rect);
            SetDlgItemTextA(window, cmb13, typed.c_str());
            SetDlgItemTextA(window, edt1, typed.c_str());
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        });
        answers.Forms = {WindowOf(&form)};
        ASSERT_TRUE(dialog->Execute());
        ASSERT_EQ(answers.Seen.size(), 1u);
        EXPECT_FALSE(answers.Seen[0].FormsEnabled);
        EXPECT_EQ(startedWith, "start.txt");
        EXPECT_STRCASEEQ(dialog->FileName().c_str(), typed.c_str());
        const RECT r = answers.Seen[0].Rect;
        MONITORINFO mi{sizeof mi, {}, {}, 0};
        GetMonitorInfoA(MonitorFromWindow(WindowOf(&form), MONITOR_DEFAULTTONEAREST), &mi);
        const TBounds monitor{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right - mi.rcMonitor.left,
                              mi.rcMonitor.bottom - mi.rcMonitor.top};
        // PlaceDialog gets the size the dialog really had and the whole monitor, not its work
        // area, and the actual corner must match its result.
        const TBounds place = PlaceDialog(monitor, r.right - r.left, r.bottom - r.top);
        EXPECT_EQ(r.left, place.Left);
        EXPECT_EQ(r.top, place.Top);

        // Cancelled: nothing changes.
        TModalAnswers cancel([](HWND window, TSeen&) { PostMessageA(window, WM_COMMAND, IDCANCEL, 0); });
        // The older answering object still has its hook set, so both hooks start a timer for this
        // dialog. They use the same window and timer id, so the second only resets the first, and
        // the dialog is answered once, by the newer object.
        EXPECT_FALSE(dialog->Execute());
        EXPECT_EQ(cancel.Seen.size(), 1u);
        EXPECT_STRCASEEQ(dialog->FileName().c_str(), typed.c_str());
        // The answer above holds typed by reference, so it may change only after both rounds of
        // this dialog; the next dialog then has a name of its own to return.
        typed = std::string(folder) + "second.txt";
    }
    form.Close();
}

TEST(ShowCommand, ThreeMaximisesSevenMinimisesTheApplicationElseNormal)
{
    const auto command = [](DWORD flags, WORD show) {
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = flags;
        si.wShowWindow = show;
        return MainFormShowCommand(si);
    };
    // Without STARTF_USESHOWWINDOW there is no show command.
    EXPECT_EQ(command(0, SW_SHOWMAXIMIZED), SW_SHOWNORMAL);
    // Only the maximised and the minimised without activation command pass through; even SW_HIDE
    // and SW_MINIMIZE give a normal window.
    const std::pair<WORD, int> cases[] = {
        {SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED}, {SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
        {SW_SHOWNORMAL, SW_SHOWNORMAL},       {SW_HIDE, SW_SHOWNORMAL},
        {SW_MINIMIZE, SW_SHOWNORMAL},         {SW_SHOWMINIMIZED, SW_SHOWNORMAL},
        {SW_SHOWDEFAULT, SW_SHOWNORMAL}};
    for (const auto& [show, expected] : cases)
        EXPECT_EQ(command(STARTF_USESHOWWINDOW, show), expected) << show;
}

// A program of the build started as a shortcut starts it: with a show command.
class TStarted {
public:
    // Started stays false if the variable is unset or the process cannot be created, and the tests
    // then skip. The Unix path is turned into a Windows one through drive Z:, which Wine maps to
    // the root: /a/b.exe becomes Z:\a\b.exe.
    TStarted(const char* variable, WORD show)
    {
        const char* unixPath = std::getenv(variable);
        if (unixPath == nullptr)
            return;
        std::string path = "Z:"s + unixPath;
        for (char& c : path)
            if (c == '/')
                c = '\\';
        STARTUPINFOA si{};
        si.cb = sizeof si;
        si.dwFlags = STARTF_USESHOWWINDOW;
        si.wShowWindow = show;
        // Quoted so that a path with spaces stays one argument. CreateProcessA takes the command
        // line as a writable buffer, hence a string of its own and data().
        std::string line = "\"" + path + "\"";
        Started = CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                                 &FProcess) != FALSE;
    }
    // A failed assertion can leave the test with the program still running, so it is ended here,
    // with code 99 to tell it from an exit of its own. The handles are valid only if the start
    // succeeded.
    ~TStarted()
    {
        if (!Started)
            return;
        if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(FProcess.hProcess, 99);
        WaitForSingleObject(FProcess.hProcess, 10000);
        CloseHandle(FProcess.hThread);
        CloseHandle(FProcess.hProcess);
    }
    // The process's top-level window of the class, once there is one; null after 10 seconds.
    HWND Find(const char* className) const
    {
        // 500 rounds of 20 milliseconds. Hidden windows are found too, so a caller that needs the
        // window on screen has to wait for that separately.
        for (int i = 0; i < 500; ++i) {
            std::pair<DWORD, HWND> search{FProcess.dwProcessId, nullptr};
            std::string wanted = className;
            // A window callback cannot capture, so the process id, the class wanted and the place
            // for the result travel as one pointer in the LPARAM. They live on this stack frame,
            // which outlasts the enumeration.
            auto data = std::make_pair(&search, &wanted);
            EnumWindows(
                [](HWND w, LPARAM l) -> BOOL {
                    auto* d = reinterpret_cast<decltype(data)*>(l);
                    DWORD pid = 0;
                    GetWindowThreadProcessId(w, &pid);
                    char name[64] = {};
                    GetClassNameA(w, name, sizeof name);
                    // The process id matters as much as the class: "#32770" belongs to dialogs of
                    // every program. Returning FALSE ends the enumeration at the first match.
                    if (pid == d->first->first && *d->second == name) {
                        d->first->second = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&data));
            if (search.second != nullptr)
                return search.second;
            Sleep(20);
        }
        return nullptr;
    }
    // The exit code once the process has ended, or STILL_ACTIVE after 10 seconds.
    DWORD Exit() const
    {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(FProcess.hProcess, 10000) == WAIT_OBJECT_0)
            GetExitCodeProcess(FProcess.hProcess, &code);
        return code;
    }
    bool Started = false;

private:
    PROCESS_INFORMATION FProcess{};
};

// Looks before it sleeps, so a condition already true costs no time; gives up after about 10
// seconds.
bool WaitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        Sleep(20);
    }
    return false;
}

TEST(StartUp, FaylyExeTakesTheShowCommandOfItsStart)
{
    for (int command : {SW_SHOWNORMAL, SW_SHOWMAXIMIZED, SW_SHOWMINNOACTIVE, SW_SHOWDEFAULT}) {
        const auto show = static_cast<WORD>(command);
        SCOPED_TRACE(show);
        // One process for each command; the destructor ends it before the next round starts, so
        // Find cannot meet an earlier round's windows.
        const TStarted fayly("FAYLY_EXE", show);
        if (!fayly.Started)
            GTEST_SKIP() << "FAYLY_EXE names no program";
        HWND app = fayly.Find("TApplication");
        HWND form = fayly.Find("TFaylyForm");
        ASSERT_NE(app, nullptr);
        ASSERT_NE(form, nullptr);
        char title[64] = {};
        GetWindowTextA(app, title, sizeof title);
        EXPECT_STREQ(title, "Fayly");
        if (show == SW_SHOWMINNOACTIVE) {
            // The application waits on the taskbar; its form comes up once it is restored.
            ASSERT_TRUE(WaitFor([&] { return IsIconic(app) != FALSE; }));
            // Gives the form time to come up wrongly; checked at once, it might be invisible only
            // because it was not shown yet.
            Sleep(200);
            EXPECT_FALSE(IsWindowVisible(form));
            ShowWindow(app, SW_RESTORE);
        }
        ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(form) != FALSE; }));
        EXPECT_EQ(IsZoomed(form) != FALSE, show == SW_SHOWMAXIMIZED);
        EXPECT_FALSE(IsIconic(form));
        // A maximised window fills the screen, so the stored place can be checked only for the
        // others, including the one restored from the taskbar.
        if (show != SW_SHOWMAXIMIZED) {
            RECT r{};
            GetWindowRect(form, &r);
            EXPECT_EQ(r.left, 189);
            EXPECT_EQ(r.top, 123);
            EXPECT_EQ(r.right - r.left, 345);
            EXPECT_EQ(r.bottom - r.top, 208);
        }
        // Closing the form must end the whole program. Exit waits for that, and a program that
        // hangs gives STILL_ACTIVE instead of 0.
        PostMessageA(form, WM_CLOSE, 0, 0);
        EXPECT_EQ(fayly.Exit(), 0u);
    }
}

TEST(StartUp, ABrokenLayoutShowsTheLastResortBoxAndEndsWithExitCode1)
{
    const TStarted broken("FAYLY_BROKEN", SW_SHOWNORMAL);
    if (!broken.Started)
        GTEST_SKIP() << "FAYLY_BROKEN names no program";
    HWND box = broken.Find("#32770");
    ASSERT_NE(box, nullptr);
    // Its texts are set once it has set itself up, before it is shown.
    ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(box) != FALSE; }));
    EXPECT_EQ(WindowText(box), "Application Error");
    char text[512] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    // The address is matched as 16 hexadecimal digits, as in a 64-bit program, because its value
    // can change from build to build. The line break is accepted with or without its CR.
    EXPECT_TRUE(std::regex_match(text, std::regex("Exception EReadError in module broken_layout\\.exe at "
                                                  "[0-9A-F]{16}\\.\r?\nLayout line 4: class TNoSuchButton "
                                                  "not found\\.")))
        << text;
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    // Read before the destructor could end the process with 99, so the 1 is the program's own exit
    // code.
    EXPECT_EQ(broken.Exit(), 1u);
}

} // namespace
