// The edit area's text model: whatever bytes go in come out again, line breaks made CR LF, in whatever
// code page the process runs under (the Memo suite runs once more under ru_RU.CP1251 and KOI8-R); a NUL
// is kept and drawn as a mark of its own, and every set and edit is told as a change. The Memo suite goes on
// by subject: the ways text comes in and the capacity in MemoInput_test.cpp, long lines in
// MemoLongLines_test.cpp, assistive technology in MemoAccessible_test.cpp.
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Widgets_p.h"

#include <gtest/gtest.h>
#include <string>

#include <QImage>
#include <QPlainTextEdit>
#include <QTest>

namespace {

struct RoundTrip {
    const char* Name;
    std::string In;
    std::string Out;
};

std::string AllBytesButNul()
{
    std::string s;
    for (int b = 1; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

std::string AllBytesButNulNormalized()
{
    std::string s;
    for (int b = 1; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            s += "\r\n";
        else
            s += static_cast<char>(b);
    }
    return s;
}

class MemoText : public testing::TestWithParam<RoundTrip> {};

TEST_P(MemoText, GivesBackTheBytesItWasGiven)
{
    TMemo memo(nullptr);
    ASSERT_TRUE(memo.SetTextBuf(GetParam().In));
    EXPECT_EQ(memo.GetText(), GetParam().Out) << "code page " << TCodePage::System().Name();
    EXPECT_EQ(memo.GetTextLen(), GetParam().Out.size());
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, MemoText,
    testing::Values(RoundTrip{"Empty", "", ""}, RoundTrip{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
                    RoundTrip{"LoneBreaks", "a\nb\rc\n\rd", "a\r\nb\r\nc\r\n\r\nd"},
                    RoundTrip{"FinalBreakKept", "\r\n\r\n", "\r\n\r\n"},
                    RoundTrip{"ByteA0", "x\xA0y", "x\xA0y"},
                    RoundTrip{"NoBreakSpaceInUtf8", "x\xC2\xA0y", "x\xC2\xA0y"},
                    RoundTrip{"Undecodable", "\xFF\xFE\x80\xC3(\xED\xA0\x80",
                              "\xFF\xFE\x80\xC3(\xED\xA0\x80"},
                    RoundTrip{"LineSeparatorU2028", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z"},
                    RoundTrip{"ParagraphSeparatorU2029", "a\xE2\x80\xA9z", "a\xE2\x80\xA9z"},
                    RoundTrip{"FrameMarksFDD0FDD1", "\xEF\xB7\x90-\xEF\xB7\x91", "\xEF\xB7\x90-\xEF\xB7\x91"},
                    RoundTrip{"ByteOrderMark", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
                    RoundTrip{"CyrillicUtf8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB",
                              "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB"},
                    RoundTrip{"NulKept", std::string("ab\0cd\0", 6), std::string("ab\0cd\0", 6)},
                    RoundTrip{"EveryByte", AllBytesButNul(), AllBytesButNulNormalized()}),
    [](const testing::TestParamInfo<RoundTrip>& param) { return std::string(param.param.Name); });

// The edit area as drawn with the given text: its dark pixels, and the picture.
std::pair<int, QImage> Drawn(std::string_view text)
{
    TMemo memo(nullptr);
    memo.SetTextBuf(text);
    QWidget* edit = WidgetOf(&memo);
    edit->resize(120, 40);
    const QImage image = edit->grab().toImage();
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return {dark, image};
}

// A NUL is drawn as a mark of its own: like no character that can be typed or that a byte decodes to, and
// heavier than the glyph of a byte that does not decode.
TEST(Memo, DrawsANulAsAMarkNoCharacterLooksLike)
{
    using namespace std::string_literals;
    const auto [nulDark, nul] = Drawn("x\0x"s);
    const bool utf8 = TCodePage::System().IsUtf8();
    for (const std::string& other : {"x0x"s, "x?x"s, "x x"s, "x\xFFx"s, utf8 ? "x\xEF\xBF\xBDx"s : "x|x"s,
                                     utf8 ? "x\xE2\x96\x88x"s : "x#x"s}) {
        SCOPED_TRACE(other);
        const auto [dark, image] = Drawn(other);
        EXPECT_NE(image, nul);
    }
    EXPECT_GT(nulDark, Drawn("x\xFFx").first + 10) << "a filled box, not the glyph of a byte";
}

TEST(Memo, SignalsAChangeForEverySetAndEveryEdit)
{
    TMemo memo(nullptr);
    int changes = 0;
    memo.OnChange = [&](TObject*) { ++changes; };
    memo.SetTextBuf("abc");
    EXPECT_EQ(changes, 1);
    auto* edit = static_cast<QPlainTextEdit*>(WidgetOf(&memo));
    QTest::keyClicks(edit, "x");
    EXPECT_EQ(changes, 2);
}

// HasText answers GetText() == text without an encoded copy; its shortcuts on length must never say
// "different" for the equal text, nor "equal" for another one.
TEST(Memo, HasTextIsEqualityWithItsText)
{
    TMemo memo(nullptr);
    const std::string texts[] = {"",         "a",
                                 "a\r\nb",   "\xD0\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80",
                                 "\xFF\xFE", std::string(70000, 'x') + "\r\n" + std::string(70000, 'y')};
    for (const std::string& held : texts) {
        ASSERT_TRUE(memo.SetTextBuf(held));
        const std::string text = memo.GetText();
        EXPECT_TRUE(memo.HasText(text)) << text.size();
        for (const std::string& other : texts)
            EXPECT_EQ(memo.HasText(other), other == text) << text.size() << " against " << other.size();
        if (!text.empty()) {
            std::string changedLast = text;
            changedLast.back() = changedLast.back() == 'z' ? 'w' : 'z';
            EXPECT_FALSE(memo.HasText(changedLast));
            EXPECT_FALSE(memo.HasText(text + "z"));
            EXPECT_FALSE(memo.HasText(text.substr(0, text.size() - 1)));
        }
    }
}

} // namespace
