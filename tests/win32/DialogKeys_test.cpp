// The keys a form takes before its controls: Tab, the arrows on buttons, Enter and Escape.
#include "tests/win32/WindowTesting.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

TEST(DialogKeys, TabArrowsEnterAndEscapeOnAShownForm)
{
    TTestForm form(Application.operator->(), TestLayout(13));
    int clicks = 0;
    form.OnButton = [&] { ++clicks; };
    form.Show();
    Application->ProcessMessages();
    HWND button = WindowOf(form.Button1), memo = WindowOf(form.Memo1);
    EXPECT_EQ(GetFocus(), button) << "the first control in tab order has the focus";
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);

    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, 1);
    PressKey(VK_ESCAPE);
    EXPECT_EQ(clicks, 1);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), memo);
    EXPECT_EQ(SendMessageA(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0) << "not the default now";
    PressKey(VK_RETURN);
    EXPECT_EQ(clicks, 1);
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), button);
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

} // namespace
