// The edit area's text through the EDIT class: the window's own text and limit, a new window for another
// word wrap, a typed or pasted character the code page lacks, a paste past the capacity. What both builds
// promise of the text (every byte and line break back, the NUL and the capacity, the modified mark) is in
// tests/shared/Memo_test.cpp.
#include "tests/shared/PerBackend.h"
#include "tests/win32/WindowTesting.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

// What the shared bodies of tests/shared/Memo_test.cpp take from this build: the EDIT class ends a text at
// its first NUL, and a key comes as the character message the loop makes of it.
namespace shared {

const bool MemoKeepsNul = false;

void Type(TMemo& memo, char character)
{
    SendMessageW(WindowOf(&memo), WM_CHAR, static_cast<WPARAM>(character), 1);
}

} // namespace shared

namespace {

using namespace wintest;

// The window's own text is the memo's, and its limit the memo's capacity; the runs under another locale
// must really run in that code page.
TEST(EditClass, HoldsTheMemosTextAndCapacity)
{
    if (const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE")) {
        EXPECT_EQ("CP" + std::to_string(GetACP()), expected);
    }
    TMemo memo(nullptr);
    EXPECT_EQ(SendMessageA(WindowOf(&memo), EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(TMemo::MaxCapacity));
    char raw[8] = {};
    ASSERT_TRUE(memo.SetTextBuf("x\xC6y"));
    EXPECT_EQ(GetWindowTextA(WindowOf(&memo), raw, sizeof raw), 3);
    EXPECT_EQ(std::string(raw), "x\xC6y");
}

// Another word wrap is another window, made anew (the modified mark it keeps is checked in
// tests/shared/Memo_test.cpp).
TEST(EditClass, AnotherWordWrapIsANewWindow)
{
    TMemo memo(nullptr);
    for (const bool modified : {true, false}) {
        const HWND edit = WindowOf(&memo);
        memo.SetModified(modified);
        memo.SetWordWrap(!memo.WordWrap());
        EXPECT_NE(WindowOf(&memo), edit);
        EXPECT_EQ(memo.Modified(), modified);
    }
}

// Typed as the keyboard types, through the message loop: a character the code page lacks is "?", one for
// a character outside the basic plane too, never a look-alike (ü is no u in 1251). Ж and ü are "?" where
// the code page has no such letter.
TEST(EditClass, ATypedCharacterTheCodePageLacksBecomesAQuestionMark)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    for (wchar_t c : {L'\u0416', L'\u4E2D', L'\u00FC', L'\xD83D', L'\xDE00', L'a'})
        PostMessageW(edit, WM_CHAR, c, 1);
    Application->ProcessMessages();
    EXPECT_EQ(memo.GetText(), ExactOrQuestionMark(L"\u0416") + "?" + ExactOrQuestionMark(L"\u00FC") + "?a");
}

TEST(EditClass, APastedTextKeepsToTheCodePage)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    const std::wstring pasted = L"\u0416\u4E2D\u00FC\U0001F600\r\nb";
    ASSERT_TRUE(OpenClipboard(edit));
    EmptyClipboard();
    HGLOBAL data = GlobalAlloc(GMEM_MOVEABLE, (pasted.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(data), pasted.c_str(), (pasted.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(data);
    ASSERT_NE(SetClipboardData(CF_UNICODETEXT, data), nullptr);
    CloseClipboard();

    ASSERT_TRUE(memo.SetTextBuf("a"));
    SendMessageA(edit, EM_SETSEL, 1, 1);
    SendMessageA(edit, WM_PASTE, 0, 0);
    // What the edit area holds is what a save writes: "?" for each character the code page lacks.
    const std::string shown =
        "a" + ExactOrQuestionMark(L"\u0416") + "?" + ExactOrQuestionMark(L"\u00FC") + "?\r\nb";
    EXPECT_EQ(memo.GetText(), shown);
    EXPECT_TRUE(memo.Modified()) << "a paste is a change";
    memo.SetReadOnly(true);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(memo.GetText(), shown) << "nothing is pasted into a read-only area";

    // A paste that would pass the capacity goes in not at all and says so; one that fits in place of the
    // selection goes in whole.
    memo.SetReadOnly(false);
    memo.SetMaxLength(shown.size() + 3);
    TModalAnswers answers(&AnswerBox);
    SendMessageA(edit, EM_SETSEL, 0, 0);
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(memo.GetText(), shown);
    ASSERT_EQ(answers.Seen.size(), 1U);
    EXPECT_EQ(answers.Seen[0].Text, "Text exceeds memo capacity.");
    SendMessageA(edit, EM_SETSEL, 0, static_cast<LPARAM>(shown.size()));
    SendMessageA(edit, WM_PASTE, 0, 0);
    EXPECT_EQ(memo.GetText(), shown.substr(1)) << "the pasted text in place of the whole";
    EXPECT_EQ(answers.Seen.size(), 1U);
}

} // namespace
