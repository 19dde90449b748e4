// The code page as both builds know it: UTF-16LE's characters as byte ranges, names no system knows, and
// the code page of a run under another locale.
#include "platform/CodePage.h"
#include "platform/SysUtils.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// A unit is two bytes, a surrogate pair four; a byte left over, or a surrogate without its partner, is a
// character of its own.
TEST(CodePageChars, Utf16LeTakesUnitsAndSurrogatePairs)
{
    const TCodePage cp = TCodePage::FromName("UTF-16LE");
    EXPECT_FALSE(cp.LineBreaksAreBytes());
    const struct {
        std::string_view Text;
        std::size_t Pos, Length, Last;
    } cases[] = {
        {"A\0"sv, 0, 2, 0},
        {"\n\0A\0"sv, 0, 2, 2},
        {"\x3D\xD8\x00\xDE"sv, 0, 4, 0}, // U+1F600
        {"\x3D\xD8\x41\x00"sv, 0, 1, 3}, // a high surrogate with no low one after it
        {"\x3D\xD8\x00"sv, 0, 1, 1},     // cut off
        {"\x00\xDC\x41"sv, 0, 1, 1},     // a low surrogate alone
        {"\x00\xDE\x41\x00"sv, 0, 1, 3}, // a low surrogate alone
        {"A", 0, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp.CharLength(c.Text, c.Pos), c.Length)
            << testing::PrintToString(c.Text) << " at " << c.Pos;
        EXPECT_EQ(cp.LastCharStart(c.Text), c.Last) << testing::PrintToString(c.Text);
    }
}

TEST(CodePageSets, UnknownNameThrows)
{
    for (const char* name : {"", "NO-SUCH-CHARSET", "NO-SUCH-SET", "CP99999", "CP12a"})
        EXPECT_THROW(TCodePage::FromName(name), Exception) << name;
}

// Guards the runs under another locale: they must really run in that code page.
TEST(CodePageOfTheRun, IsTheOneTheRunAskedFor)
{
    const char* expected = std::getenv("FAYLY_EXPECT_CODEPAGE");
    if (expected == nullptr)
        GTEST_SKIP() << "this run keeps the locale it was given";
    EXPECT_EQ(TCodePage::System().Name(), expected);
}

} // namespace
