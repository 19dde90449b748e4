// The edit area's text as both builds keep it: whatever bytes go in come out again, by every way of reading
// it, with line breaks made CR LF whether the text is set or handed over; a NUL kept or the text ended at
// it, as the backend says; the capacity; and the mark of a text the user changed.
#include "platform/CodePage.h"
#include "platform/StdCtrls.h"
#include "tests/shared/PerBackend.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>

namespace {

using namespace std::string_literals;

struct RoundTrip {
    const char* Name;
    std::string In;
    std::string Out;
};

std::string EveryByteBut(std::string_view left)
{
    std::string s;
    for (int b = 1; b < 256; ++b)
        if (left.find(static_cast<char>(b)) == std::string_view::npos)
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

// Every way the memo's text is read gives the same bytes.
void ExpectText(const TMemo& memo, const std::string& text)
{
    EXPECT_EQ(memo.GetText(), text) << "code page " << TCodePage::System().Name();
    EXPECT_EQ(memo.GetTextLen(), text.size());
    EXPECT_TRUE(memo.HasText(text));
    std::string sliced;
    memo.ForEachTextSlice([&](std::string_view s) { sliced += s; });
    EXPECT_EQ(sliced, text);
}

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.Name;
}

class MemoText : public testing::TestWithParam<RoundTrip> {};

TEST_P(MemoText, GivesBackTheBytesItWasGiven)
{
    TMemo set(nullptr);
    ASSERT_TRUE(set.SetTextBuf(GetParam().In));
    ExpectText(set, GetParam().Out);
    TMemo taken(nullptr);
    std::string in = GetParam().In;
    ASSERT_TRUE(taken.TakeTextBuf(std::move(in)));
    ExpectText(taken, GetParam().Out);
}

const std::string EveryByteButTheBreaks = EveryByteBut("\r\n");

INSTANTIATE_TEST_SUITE_P(
    Bytes, MemoText,
    testing::Values(
        RoundTrip{"Empty", "", ""}, RoundTrip{"OneLetter", "a", "a"}, RoundTrip{"OneBreak", "\r\n", "\r\n"},
        RoundTrip{"CrLf", "a\r\nb\r\n", "a\r\nb\r\n"},
        RoundTrip{"LoneBreaks", "a\nb\rc\n\rd", "a\r\nb\r\nc\r\n\r\nd"},
        RoundTrip{"LoneLf", "a\nb", "a\r\nb"}, RoundTrip{"LoneCr", "a\rb", "a\r\nb"},
        RoundTrip{"OnlyLf", "\n", "\r\n"}, RoundTrip{"OnlyCr", "\r", "\r\n"},
        RoundTrip{"CrBeforeCrLf", "a\r\r\nb", "a\r\n\r\nb"}, RoundTrip{"LfCr", "a\n\rb", "a\r\n\r\nb"},
        RoundTrip{"BreaksAfterAHighByte", "\x82\n\x82\r", "\x82\r\n\x82\r\n"},
        RoundTrip{"FinalBreakKept", "\r\n\r\n", "\r\n\r\n"}, RoundTrip{"ByteA0", "x\xA0y", "x\xA0y"},
        RoundTrip{"NoBreakSpaceInUtf8", "x\xC2\xA0y", "x\xC2\xA0y"},
        RoundTrip{"Undecodable", "\xFF\xFE\x80\xC3(\xED\xA0\x80", "\xFF\xFE\x80\xC3(\xED\xA0\x80"},
        RoundTrip{"LineSeparatorU2028", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z"},
        RoundTrip{"ParagraphSeparatorU2029", "a\xE2\x80\xA9z", "a\xE2\x80\xA9z"},
        RoundTrip{"FrameMarksFDD0FDD1", "\xEF\xB7\x90-\xEF\xB7\x91", "\xEF\xB7\x90-\xEF\xB7\x91"},
        RoundTrip{"ByteOrderMark", "\xEF\xBB\xBFtext", "\xEF\xBB\xBFtext"},
        RoundTrip{"CyrillicUtf8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB",
                  "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB"},
        RoundTrip{shared::MemoKeepsNul ? "NulKept" : "CutAtNul", "ab\0cd\0"s,
                  shared::MemoKeepsNul ? "ab\0cd\0"s : "ab"s},
        RoundTrip{"EveryByte", EveryByteBut(""), AllBytesButNulNormalized()},
        RoundTrip{"EveryByteButTheBreaks", EveryByteButTheBreaks, EveryByteButTheBreaks},
        RoundTrip{"EveryByteBetweenBreaks",
                  "\r\n" + EveryByteButTheBreaks + "\r\n\r\n" + EveryByteButTheBreaks + "\r\n",
                  "\r\n" + EveryByteButTheBreaks + "\r\n\r\n" + EveryByteButTheBreaks + "\r\n"}),
    [](const testing::TestParamInfo<RoundTrip>& param) { return std::string(param.param.Name); });

// A text over the capacity is refused whole, and the memo keeps the text it had.
TEST(Memo, RefusesATextOverItsCapacityAndKeepsItsOwn)
{
    for (const std::size_t capacity : {4u, 8u}) {
        SCOPED_TRACE(capacity);
        TMemo memo(nullptr);
        memo.SetMaxLength(capacity);
        const std::string full(capacity, '1');
        ASSERT_TRUE(memo.SetTextBuf(full));
        EXPECT_FALSE(memo.SetTextBuf(full + "2"));
        EXPECT_EQ(memo.GetText(), full);
    }
}

// A refused text stays the caller's; a text that fits, NUL and all where the memo keeps one, is taken. Where
// the memo ends a text at its first NUL, only what comes before it has to fit.
TEST(Memo, TakeTextBufTakesTheTextOrLeavesItWithTheCallerWhenRefused)
{
    EXPECT_EQ(TMemo::KeepsNul(), shared::MemoKeepsNul);
    TMemo memo(nullptr);
    memo.SetMaxLength(4);
    std::string tooLong = "12345";
    EXPECT_FALSE(memo.TakeTextBuf(std::move(tooLong)));
    EXPECT_EQ(tooLong, "12345"); // NOLINT(bugprone-use-after-move): a refused text stays the caller's
    EXPECT_EQ(memo.GetText(), "");
    std::string fits = "a\nb\0"s;
    EXPECT_TRUE(memo.TakeTextBuf(std::move(fits)));
    EXPECT_EQ(memo.GetText(), shared::MemoKeepsNul ? "a\r\nb\0"s : "a\r\nb"s);
    std::string tail = "wxyz\0tail"s;
    EXPECT_EQ(memo.TakeTextBuf(std::move(tail)), !shared::MemoKeepsNul);
    EXPECT_EQ(memo.GetText(), shared::MemoKeepsNul ? "a\r\nb\0"s : "wxyz"s);
}

// What the user types marks the text modified; a text the program sets, or SetModified(false), makes it the
// unchanged one again. Another word wrap keeps the mark.
TEST(Memo, TypingMarksTheTextModifiedAndSettingATextDoesNot)
{
    TMemo memo(nullptr);
    EXPECT_FALSE(memo.Modified());
    const std::pair<const char*, std::function<void()>> sets[] = {
        {"SetTextBuf", [&] { memo.SetTextBuf("a\r\nb"); }},
        {"SetTextBuf of lone breaks", [&] { memo.SetTextBuf("a\nb"); }},
        {"TakeTextBuf", [&] { memo.TakeTextBuf("a\r\nb"); }},
        {"TakeTextBuf of lone breaks", [&] { memo.TakeTextBuf("a\nb"); }},
        {"SetModified(false)", [&] { memo.SetModified(false); }},
    };
    for (const auto& [title, set] : sets) {
        shared::Type(memo, 'x');
        EXPECT_TRUE(memo.Modified()) << title;
        set();
        EXPECT_FALSE(memo.Modified()) << title;
    }
    for (const bool modified : {true, false, true}) {
        memo.SetModified(modified);
        memo.SetWordWrap(!memo.WordWrap());
        EXPECT_EQ(memo.Modified(), modified);
    }
}

} // namespace
