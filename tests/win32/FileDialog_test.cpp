// The system's file dialog: the name it starts with, its place, the full path it gives back.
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

} // namespace
