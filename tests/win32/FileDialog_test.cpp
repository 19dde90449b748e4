// The system's file dialog: the name it starts with, its place, the full path it gives back.
#include "platform/CodePage.h"
#include "tests/win32/WindowTesting.h"

#include <commdlg.h>
#include <cstring>
#include <dlgs.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

TEST(FileDialog, StartsWithTheFileNameStandsOneThirdDownAndReturnsTheFullPath)
{
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    const std::string start = std::string(folder) + "start.txt";
    std::string typed = std::string(folder) + "typed.txt";

    for (TOpenDialog* dialog :
         {static_cast<TOpenDialog*>(form.OpenDialog1), static_cast<TOpenDialog*>(form.SaveDialog1)}) {
        dialog->SetFileName(start);
        std::string startedWith;
        // The dialog is placed once it has set itself up; it is answered a moment later.
        TModalAnswers answers([&](HWND window, TSeen& seen) {
            char name[MAX_PATH] = {};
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
        const TBounds place = PlaceDialog(monitor, r.right - r.left, r.bottom - r.top);
        EXPECT_EQ(r.left, place.Left);
        EXPECT_EQ(r.top, place.Top);

        // Cancelled: nothing changes.
        TModalAnswers cancel([](HWND window, TSeen&) { PostMessageA(window, WM_COMMAND, IDCANCEL, 0); });
        EXPECT_FALSE(dialog->Execute());
        EXPECT_EQ(cancel.Seen.size(), 1u);
        EXPECT_STRCASEEQ(dialog->FileName().c_str(), typed.c_str());
        typed = std::string(folder) + "second.txt";
    }
    form.Close();
}

// A file whose name the code page cannot hold: the system's best fit would give another name (café.txt as
// cafe.txt in 1251), or none. The dialog says so over itself and stays open; nothing is taken. Through
// Open and Save As alike.
TEST(FileDialog, ANameTheCodePageCannotHoldIsRefusedInTheDialog)
{
    // é where the code page lacks it, as in 1251; else a letter that this code page lacks.
    const wchar_t* letter = L"\u00E9";
    for (const wchar_t* c : {L"\u00E9", L"\u0416", L"\u4E2D"})
        if (ExactOrQuestionMark(c) == "?") {
            letter = c;
            break;
        }
    ASSERT_EQ(ExactOrQuestionMark(letter), "?") << "the code page holds every letter tried";
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    const std::wstring picked = std::wstring(folder) + L"caf" + letter + L".txt";
    const std::wstring lookAlike = std::wstring(folder) + L"cafe.txt";
    for (const std::wstring& path : {picked, lookAlike}) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    TForm1 form(Application.operator->());
    form.Show();
    Application->ProcessMessages();
    for (TOpenDialog* dialog :
         {static_cast<TOpenDialog*>(form.OpenDialog1), static_cast<TOpenDialog*>(form.SaveDialog1)}) {
        dialog->SetFileName("");
        std::wstring said;
        // The dialog, given the name; the box over it, read and closed; the dialog again, cancelled.
        TModalAnswers answers([&](HWND window, TSeen&) {
            const bool fileDialog =
                GetDlgItem(window, cmb13) != nullptr || GetDlgItem(window, edt1) != nullptr;
            if (fileDialog && said.empty()) {
                SetDlgItemTextW(window, cmb13, picked.c_str());
                SetDlgItemTextW(window, edt1, picked.c_str());
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            } else if (!fileDialog) {
                wchar_t text[512] = {};
                GetDlgItemTextW(window, 0xFFFF, text, 512);
                said = text;
                PostMessageW(window, WM_COMMAND, IDOK, 0);
            } else {
                PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            }
        });
        EXPECT_FALSE(dialog->Execute()) << "a name was taken";
        EXPECT_EQ(said, L"Знака «" + std::wstring(letter) + L"» нет в кодировке " +
                            WideFrom(CP_ACP, TCodePage::System().Name()) +
                            L", и имени такого файла в ней не записать. Выберите другой файл или "
                            L"переименуйте этот.");
        EXPECT_EQ(dialog->FileName(), "");
    }
    form.Close();
    DeleteFileW(picked.c_str());
    DeleteFileW(lookAlike.c_str());
}

} // namespace
