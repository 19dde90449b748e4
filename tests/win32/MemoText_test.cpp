// The edit area's text through the EDIT class: every byte and line break back, the NUL and the capacity,
// a typed or pasted character the code page lacks, a paste past the capacity.
#include "tests/win32/WindowTesting.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

TEST(MemoText, EveryByteComesBackThroughTheEditClass)
{
    if (const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE")) {
        EXPECT_EQ("CP" + std::to_string(GetACP()), expected);
    }
    TMemo memo(nullptr);
    std::string all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all += static_cast<char>(b);
    const std::string texts[] = {all, "\r\n" + all + "\r\n\r\n" + all + "\r\n", "", "\r\n", "a"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(memo.SetTextBuf(text));
        EXPECT_EQ(memo.GetTextLen(), text.size());
        EXPECT_EQ(memo.GetText(), text);
        EXPECT_TRUE(memo.HasText(text));
        std::string sliced;
        memo.ForEachTextSlice([&](std::string_view s) { sliced += s; });
        EXPECT_EQ(sliced, text);
    }
    // The window's own text is the memo's.
    char raw[8] = {};
    ASSERT_TRUE(memo.SetTextBuf("x\xC6y"));
    EXPECT_EQ(GetWindowTextA(WindowOf(&memo), raw, sizeof raw), 3);
    EXPECT_EQ(std::string(raw), "x\xC6y");
}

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
        ASSERT_TRUE(memo.TakeTextBuf(std::move(taken)));
        EXPECT_EQ(memo.GetText(), out) << in;
    }
}

TEST(MemoText, StopsAtNulAndRefusesWhatExceedsTheCapacity)
{
    TMemo memo(nullptr);
    EXPECT_EQ(SendMessageA(WindowOf(&memo), EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(TMemo::MaxCapacity));
    EXPECT_FALSE(TMemo::KeepsNul());
    ASSERT_TRUE(memo.SetTextBuf("ab\0cd"s));
    EXPECT_EQ(memo.GetText(), "ab");
    memo.SetMaxLength(4);
    EXPECT_FALSE(memo.SetTextBuf("12345"));
    EXPECT_EQ(memo.GetText(), "ab");
    std::string big = "67890";
    EXPECT_FALSE(memo.TakeTextBuf(std::move(big)));
    EXPECT_EQ(big, "67890");
    EXPECT_TRUE(memo.SetTextBuf("1234"));
    std::string fits = "wxyz\0tail"s;
    EXPECT_TRUE(memo.TakeTextBuf(std::move(fits)));
    EXPECT_EQ(memo.GetText(), "wxyz");
}

// What the user types marks the text modified; a text the program sets, or SetModified(false), makes it the
// unchanged one again. The window made anew for another word wrap keeps the mark.
TEST(MemoText, TypingMarksTheTextModifiedAndSettingATextDoesNot)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    EXPECT_FALSE(memo.Modified());
    const std::pair<const char*, std::function<void()>> sets[] = {
        {"SetTextBuf", [&] { memo.SetTextBuf("a\r\nb"); }},
        {"SetTextBuf of lone breaks", [&] { memo.SetTextBuf("a\nb"); }},
        {"TakeTextBuf", [&] { memo.TakeTextBuf("a\r\nb"); }},
        {"TakeTextBuf of lone breaks", [&] { memo.TakeTextBuf("a\nb"); }},
        {"SetModified(false)", [&] { memo.SetModified(false); }},
    };
    for (const auto& [title, set] : sets) {
        SendMessageW(edit, WM_CHAR, L'x', 1);
        EXPECT_TRUE(memo.Modified()) << title;
        set();
        EXPECT_FALSE(memo.Modified()) << title;
    }
    for (const bool modified : {true, false}) {
        memo.SetModified(modified);
        memo.SetWordWrap(!memo.WordWrap());
        EXPECT_NE(WindowOf(&memo), edit) << "a new window";
        edit = WindowOf(&memo);
        EXPECT_EQ(memo.Modified(), modified);
    }
}

// Typed as the keyboard types, through the message loop: a character the code page lacks is "?", one for
// a character outside the basic plane too, never a look-alike (ü is no u in 1251). Ж and ü are "?" where
// the code page has no such letter.
TEST(MemoText, ATypedCharacterTheCodePageLacksBecomesAQuestionMark)
{
    TMemo memo(nullptr);
    HWND edit = WindowOf(&memo);
    for (wchar_t c : {L'\u0416', L'\u4E2D', L'\u00FC', L'\xD83D', L'\xDE00', L'a'})
        PostMessageW(edit, WM_CHAR, c, 1);
    Application->ProcessMessages();
    EXPECT_EQ(memo.GetText(), ExactOrQuestionMark(L"\u0416") + "?" + ExactOrQuestionMark(L"\u00FC") + "?a");
}

TEST(MemoText, APastedTextKeepsToTheCodePage)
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
