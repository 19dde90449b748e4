// The form's own scroll bars: when they appear, and the focused control scrolled into view.
#include "tests/win32/WindowTesting.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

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
    EXPECT_EQ(si.nMax, 312);
    GetScrollInfo(window, SB_VERT, &si);
    EXPECT_EQ(si.nMax, 144);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(si.nPage, static_cast<UINT>(client.bottom));

    SendMessageA(window, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(ClientBounds(WindowOf(form.Memo1)).Top, 16 - 8);
    SendMessageA(window, WM_VSCROLL, SB_TOP, 0);
    SendMessageA(window, WM_VSCROLL, SB_PAGEDOWN, 0);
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
    const int frameX = (outer.right - outer.left) - client.right;
    const int frameY = (outer.bottom - outer.top) - client.bottom;
    const int barX = GetSystemMetrics(SM_CXVSCROLL), barY = GetSystemMetrics(SM_CYHSCROLL);
    constexpr LONG_PTR both = WS_HSCROLL | WS_VSCROLL;
    struct TStep {
        int Width, Height; // the client with no bar shown
        LONG_PTR Bars;
    };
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
        EXPECT_EQ(client.right, step.Width - (step.Bars & WS_VSCROLL ? barX : 0))
            << step.Width << " x " << step.Height;
        EXPECT_EQ(client.bottom, step.Height - (step.Bars & WS_HSCROLL ? barY : 0))
            << step.Width << " x " << step.Height;
    }
    EXPECT_EQ(ClientBounds(WindowOf(form.Button3)), (TBounds{216, 96, 97, 25}));
    form.Close();
}

} // namespace
