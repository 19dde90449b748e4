// The stored layout read into real windows, and its controls fitted to the measured text height.
#include "tests/win32/WindowTesting.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

// Builds forms on real Win32 windows and asks the system itself for their bounds, classes, texts,
// fonts and styles. The first test takes the form's own layout, whose text height equals the
// measured 13, so stored positions come back unchanged. The second passes a layout made for height
// 10 and expects it enlarged. Neither shows its form: the child windows must exist once the
// constructor returns.
TEST(Layout, TheMainWindowIsBuiltInRealWindows)
{
    TForm1 form(Application.operator->());
    HWND window = WindowOf(&form);
    EXPECT_EQ(OuterBounds(window), MainWindowBounds);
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
        // Window class names ignore case, so the comparison does too.
        EXPECT_STRCASEEQ(name, row.Class);
        EXPECT_EQ(GetParent(child), window);
        EXPECT_EQ(ClientBounds(child), row.Bounds) << row.Class << " " << row.Text;
        EXPECT_EQ(WindowText(child), Ansi(row.Text));
        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), sizeof font, &font);
        // A negative height is the character height without internal leading, which is how an 11
        // pixel font can measure 13.
        EXPECT_EQ(font.lfHeight, -11);
        EXPECT_STREQ(font.lfFaceName, "Tahoma");
    }
    const auto style = GetWindowLongPtrA(WindowOf(form.Memo1), GWL_STYLE);
    EXPECT_NE(style & ES_MULTILINE, 0);
    EXPECT_NE(style & ES_WANTRETURN, 0);
    EXPECT_NE(style & WS_VSCROLL, 0);
    // A multiline EDIT wraps only while it has neither horizontal scrolling style.
    EXPECT_EQ(style & (WS_HSCROLL | ES_AUTOHSCROLL | ES_NOHIDESEL), 0); // word wrap, selection hidden
    EXPECT_NE(GetWindowLongPtrA(WindowOf(form.Memo1), GWL_EXSTYLE) & WS_EX_CLIENTEDGE, 0);
    // Tahoma at 11 pixels measures 13, the layout's text height: nothing was scaled.
    EXPECT_EQ(backend::MeasureTextHeight(form.Font()), 13);
}

TEST(Layout, ControlsAreScaledToTheMeasuredTextHeight)
{
    TTestForm form(Application.operator->(), TestLayout(10));
    // 13 / 10: left and top scaled, width and height the scaled far edges less those.
    EXPECT_EQ(ClientBounds(WindowOf(form.Memo1)), (TBounds{13, 26, 39, 52}));
    // The far edges here are 130 + 98 = 228 and 13 + 33 = 46. Rounding edges, not sizes, keeps
    // controls that touched still touching.
    EXPECT_EQ(ClientBounds(WindowOf(form.Button1)), (TBounds{130, 13, 98, 33}));
}

} // namespace
