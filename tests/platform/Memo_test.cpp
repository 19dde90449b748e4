// The edit area's text model on Linux: a NUL drawn as a mark of its own, every set and edit told as a
// change, HasText. What both builds promise of the text (every byte back, breaks made CR LF, the NUL kept,
// the capacity, the modified mark) is in tests/shared/Memo_test.cpp, run here in whatever code page the
// process runs under (the Memo suites run once more under ru_RU.CP1251 and KOI8-R). The Memo suite goes on
// by subject: the ways text comes in and the capacity in MemoInput_test.cpp, long lines in
// MemoLongLines_test.cpp, assistive technology in MemoViewAccessible_test.cpp.
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "platform/qt/Widgets_p.h"
#include "tests/shared/PerBackend.h"
#include "tests/support/MemoDriver.h"

#include <gtest/gtest.h>
#include <string>

#include <QImage>
#include <QTest>

// What the shared bodies of tests/shared/Memo_test.cpp take from this build: the view holds a NUL, and a
// key comes as a key event to the widget.
namespace shared {

const bool MemoKeepsNul = true;

void Type(TMemo& memo, char character)
{
    QTest::keyClicks(testsupport::TMemoDriver(&memo).Widget(), QString(QChar::fromLatin1(character)));
}

} // namespace shared

namespace {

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
    QTest::keyClicks(testsupport::TMemoDriver(&memo).Widget(), "x");
    EXPECT_EQ(changes, 2);
}

// Another word wrap lays the rows out again: one a line without it, several for a long line with it. The
// text and the caret stay, and the caret stays in view.
TEST(Memo, AnotherWordWrapKeepsTheTextAndTheCaretInView)
{
    TMemo memo(nullptr);
    std::string text;
    for (int line = 0; line < 40; ++line) {
        for (int word = 0; word < 60; ++word)
            text += "word ";
        text += "\r\n";
    }
    ASSERT_TRUE(memo.SetTextBuf(text));
    testsupport::TMemoDriver edit(&memo);
    edit.Widget()->resize(240, 160);
    edit.Widget()->show();
    const std::size_t caret = 30 * 302 + 150;
    edit.SetCaret(caret);
    for (const bool wrap : {false, true, false}) {
        SCOPED_TRACE(wrap);
        memo.SetWordWrap(wrap);
        edit.Viewport()->grab();
        EXPECT_EQ(memo.GetText(), text);
        EXPECT_EQ(edit.Caret(), caret);
        EXPECT_EQ(edit.RowsOfLine(30) > 1, wrap);
        EXPECT_TRUE(edit.Viewport()->rect().contains(edit.CaretRect()));
    }
}

// The scroll bars the layout asks for, never one sideways while the text is wrapped.
TEST(Memo, ScrollBarsAsAskedAndNoneSidewaysWhileWrapping)
{
    const struct {
        TScrollStyle Style;
        bool Wrap;
        bool Vertical, Horizontal;
    } cases[] = {
        {TScrollStyle::Both, true, true, false},        {TScrollStyle::Both, false, true, true},
        {TScrollStyle::Horizontal, false, false, true}, {TScrollStyle::Vertical, false, true, false},
        {TScrollStyle::None, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(c.Style) << (c.Wrap ? " wrapped" : " not wrapped"));
        TMemo memo(nullptr);
        memo.SetScrollBars(c.Style);
        memo.SetWordWrap(c.Wrap);
        const QAbstractScrollArea* area = testsupport::TMemoDriver(&memo).Widget();
        EXPECT_EQ(area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.Vertical);
        EXPECT_EQ(area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn, c.Horizontal);
    }
}

// HasText answers GetText() == text without an encoded copy; its shortcuts on length must never say
// "different" for the equal text, nor "equal" for another one.
TEST(Memo, HasTextIsEqualityWithItsText)
{
    TMemo memo(nullptr);
    // Each text is compared with every one in the list, itself included. The last has two lines of
    // 70000 characters, long enough to be cut for display, so the comparison must also see past
    // the cuts.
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
            // Changes the last byte but not the length, so a check of lengths cannot settle it.
            // The choice between 'w' and 'z' makes sure the byte really differs.
            changedLast.back() = changedLast.back() == 'z' ? 'w' : 'z';
            EXPECT_FALSE(memo.HasText(changedLast));
            EXPECT_FALSE(memo.HasText(text + "z"));
            EXPECT_FALSE(memo.HasText(text.substr(0, text.size() - 1)));
        }
    }
}

} // namespace
