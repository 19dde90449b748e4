// The main window fitted to the screen's resolution; also run on a screen of 120 pixels per inch.
#include "tests/win32/WindowTesting.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace wintest;
using namespace std::string_literals;

// The font follows the screen's resolution, the controls the text height measured in that font; the
// window's own place and size stay. Also run on a screen of 120 pixels per inch.
TEST(ScreenScaling, TheMainWindowFitsTheScreensResolution)
{
    const int dpi = backend::ScreenPixelsPerInch();
    if (const char* expected = std::getenv("FAYLY_EXPECT_DPI")) {
        EXPECT_EQ(dpi, std::atoi(expected));
    }
    TForm1 form(Application.operator->());
    EXPECT_EQ(form.Font().Height, MulDiv(-11, dpi, 96));
    const int measured = backend::MeasureTextHeight(form.Font());
    if (dpi != 96) {
        EXPECT_GT(measured, 13);
    }
    const TBounds outer = OuterBounds(WindowOf(&form));
    EXPECT_EQ(outer.Width, MainWindowBounds.Width);
    EXPECT_EQ(outer.Height, MainWindowBounds.Height);
    const std::pair<TWinControl*, TBounds> rows[] = {{form.Button1, {216, 16, 97, 25}},
                                                     {form.Button3, {216, 96, 97, 25}},
                                                     {form.Memo1, {16, 16, 185, 129}}};
    for (const auto& [control, stored] : rows) {
        EXPECT_EQ(ClientBounds(WindowOf(control)), ScaleBounds(stored, measured, 13));
        LOGFONTA font{};
        GetObjectA(reinterpret_cast<HFONT>(SendMessageA(WindowOf(control), WM_GETFONT, 0, 0)), sizeof font,
                   &font);
        EXPECT_EQ(font.lfHeight, MulDiv(-11, dpi, 96));
    }
}

} // namespace
