// The question boxes: the program's captions on the system's buttons, what each answers, Enter for the
// default one, Escape and the close box for Cancel, over the active form with the focus back afterwards;
// and a file name as the boxes show it.
#include "tests/win32/WindowTesting.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace wintest;

std::wstring ItemText(HWND box, int id)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(box, id, text, 512);
    return text;
}

BOOL CALLBACK CountButton(HWND child, LPARAM count)
{
    char name[16] = {};
    GetClassNameA(child, name, sizeof name);
    if (IsWindowVisible(child) && lstrcmpiA(name, "Button") == 0)
        ++*reinterpret_cast<int*>(count);
    return TRUE;
}

// How a box is answered: a click on one of its buttons, or a key, or its close box.
enum class THow { Click, Enter, Escape, CloseBox };

// A system button of a box: its id, the caption it shows, what it answers.
struct TShownButton {
    int Id;
    std::wstring Caption;
    TModalResult Answer;
    bool operator==(const TShownButton&) const = default;
};

struct TBoxCase {
    std::vector<TMsgDlgButton> Buttons;
    TModalResult Default;
    std::vector<TShownButton> Shown; // in the system's order
    int DefaultId;
};

TEST(QuestionBox, ShowsTheCaptionsAndGivesTheAnswerOfTheButtonPressed)
{
    const TBoxCase cases[] = {
        {{{mrYes, "Сохранить"}, {mrNo, "Не сохранять"}, {mrCancel, "Отмена"}},
         mrYes,
         {{IDYES, L"Сохранить", mrYes}, {IDNO, L"Не сохранять", mrNo}, {IDCANCEL, L"Отмена", mrCancel}},
         IDYES},
        {{{mrCancel, "Отмена"}, {mrNo, "Нет"}, {mrYes, "Да"}},
         mrCancel,
         {{IDYES, L"Да", mrYes}, {IDNO, L"Нет", mrNo}, {IDCANCEL, L"Отмена", mrCancel}},
         IDCANCEL},
        {{{mrCancel, "Отмена"}, {mrYes, "Заменить"}},
         mrCancel,
         {{IDOK, L"Заменить", mrYes}, {IDCANCEL, L"Отмена", mrCancel}},
         IDCANCEL},
        {{{mrOk, "Готово"}, {mrCancel, "Отмена"}},
         mrOk,
         {{IDOK, L"Готово", mrOk}, {IDCANCEL, L"Отмена", mrCancel}},
         IDOK},
        {{{mrYes, "Да"}, {mrNo, "Нет"}}, mrNo, {{IDYES, L"Да", mrYes}, {IDNO, L"Нет", mrNo}}, IDNO},
        {{{mrOk, "ОК"}}, mrOk, {{IDOK, L"ОК", mrOk}}, IDOK},
    };
    // The box is modal over every form of the application, not only its owner, the active one.
    TTestForm other(Application.operator->(), TestLayout(13));
    other.Show();
    TTestForm form(Application.operator->(), TestLayout(13));
    form.Show();
    Application->ProcessMessages();
    HWND window = WindowOf(&form), memo = WindowOf(form.Memo1);
    SetFocus(memo);
    const std::wstring title(Application->Title().begin(), Application->Title().end());

    for (const TBoxCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Shown.front().Caption));
        // Each button clicked, then Enter; Escape and the close box where the box has Cancel.
        std::vector<std::pair<THow, const TShownButton*>> ways;
        const TShownButton* byDefault = nullptr;
        const TShownButton* cancel = nullptr;
        for (const TShownButton& button : c.Shown) {
            ways.emplace_back(THow::Click, &button);
            if (button.Id == c.DefaultId)
                byDefault = &button;
            if (button.Id == IDCANCEL)
                cancel = &button;
        }
        ASSERT_NE(byDefault, nullptr);
        ways.emplace_back(THow::Enter, byDefault);
        if (cancel != nullptr) {
            ways.emplace_back(THow::Escape, cancel);
            ways.emplace_back(THow::CloseBox, cancel);
        }
        for (const auto& [how, expected] : ways) {
            SCOPED_TRACE(static_cast<int>(how));
            std::vector<TShownButton> shown;
            std::wstring text, caption;
            int focused = 0, buttons = 0;
            HWND owner = nullptr;
            bool formsEnabled = true;
            TModalAnswers answers([&](HWND box, TSeen&) {
                for (const TShownButton& button : c.Shown)
                    shown.push_back({button.Id, ItemText(box, button.Id), button.Answer});
                EnumChildWindows(box, &CountButton, reinterpret_cast<LPARAM>(&buttons));
                text = ItemText(box, 0xFFFF);
                wchar_t boxTitle[256] = {};
                GetWindowTextW(box, boxTitle, 256);
                caption = boxTitle;
                focused = GetDlgCtrlID(GetFocus());
                owner = GetWindow(box, GW_OWNER);
                formsEnabled = IsWindowEnabled(window) || IsWindowEnabled(WindowOf(&other));
                switch (how) {
                case THow::Click:
                    // A box without the button ends, so that the test goes on to report it.
                    if (HWND button = GetDlgItem(box, expected->Id))
                        PostMessageW(button, BM_CLICK, 0, 0);
                    else
                        EndDialog(box, 0);
                    break;
                case THow::Enter:
                    PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 1);
                    break;
                case THow::Escape:
                    PostMessageW(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 1);
                    break;
                case THow::CloseBox:
                    PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
                    break;
                }
            });
            const TModalResult answer = MessageDlg("Файл «Z:\\tmp\\a.txt» изменила другая программа.",
                                                   TMsgDlgType::mtWarning, c.Buttons, c.Default);
            ASSERT_EQ(answers.Seen.size(), 1u);
            EXPECT_EQ(answer, expected->Answer);
            EXPECT_EQ(shown, c.Shown);
            EXPECT_EQ(buttons, static_cast<int>(c.Shown.size())) << "no other buttons";
            EXPECT_EQ(focused, c.DefaultId);
            EXPECT_EQ(text, L"Файл «Z:\\tmp\\a.txt» изменила другая программа.");
            EXPECT_EQ(caption, title);
            EXPECT_EQ(owner, window);
            EXPECT_FALSE(formsEnabled);
            EXPECT_TRUE(IsWindowEnabled(window) && IsWindowEnabled(WindowOf(&other)));
            EXPECT_EQ(GetActiveWindow(), window);
            EXPECT_EQ(GetFocus(), memo) << "the focus is back where it was";
        }
    }
    form.Close();
    other.Close();
}

// A file name in a box: what the code page decodes to a visible character shows as itself, every other byte
// as \xHH; the suite runs in code pages 1252 and 1251.
TEST(QuestionBox, ShowsANameByItsCharactersAndEveryOtherByteInHex)
{
    struct TCase {
        std::string Name, Shown;
    };
    std::vector<TCase> cases = {
        {"C:\\dir\\notes.txt", "C:\\dir\\notes.txt"},
        {"a\tb\x01\x1F\x7F.txt", "a\\x09b\\x01\\x1F\\x7F.txt"},
        {"", ""},
    };
    if (GetACP() == 1251)
        cases.insert(cases.end(),
                     {{"\xC6\xE8\xE2 \xAB\xDF\xBB.txt", "Жив «Я».txt"}, {"\x98\xAD", "\\x98\\xAD"}});
    else if (GetACP() == 1252)
        cases.insert(cases.end(), {{"\xC6\xE9.txt", "Æé.txt"}, {"\x81\x8D\xAD", "\\x81\\x8D\\xAD"}});
    else
        ADD_FAILURE() << "code page " << GetACP();
    for (const TCase& c : cases)
        EXPECT_EQ(DisplayName(c.Name), c.Shown) << c.Name;
}

} // namespace
