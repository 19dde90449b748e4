// The code page on Win32: the system's own (GetACP), and the characters of a code page as the system's
// tables tell them. UTF-16LE, unknown names and the code page a run asked for are in
// tests/shared/CodePage_test.cpp.
#include "platform/CodePage.h"
#include "platform/SysUtils.h"

#include <gtest/gtest.h>
#include <string>
#include <windows.h>

namespace {

TEST(CodePageOfTheRun, IsTheAnsiCodePage)
{
    const unsigned acp = GetACP();
    const TCodePage& cp = TCodePage::System();
    EXPECT_EQ(cp.Name(), acp == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(acp));
    EXPECT_EQ(cp.IsUtf8(), acp == CP_UTF8);
    EXPECT_EQ(&TCodePage::System(), &cp);
}

TEST(CodePage, SingleByteTablesAreTheSystemsOwn)
{
    const TCodePage cp = TCodePage::FromName("windows-1251");
    EXPECT_EQ(cp.Name(), "CP1251");
    ASSERT_TRUE(cp.IsSingleByte());
    ASSERT_NE(cp.ByteTables(), nullptr);
    const auto& tables = *cp.ByteTables();
    EXPECT_EQ(tables.Decode[0xC0], u'\u0410'); // А
    EXPECT_EQ(tables.Decode[0xB8], u'\u0451'); // ё
    EXPECT_EQ(tables.Encode[0x0416], 0xC6);    // Ж
    EXPECT_EQ(tables.Encode[0x00C0], TCodePage::TByteTables::NoByte);
    for (unsigned b = 0; b < 256; ++b)
        EXPECT_EQ(tables.Encode[tables.Decode[b]], b) << b; // one to one, escapes included
    EXPECT_TRUE(cp.LineBreaksAreBytes());
    EXPECT_EQ(cp.LastCharStart("\xC0\xC1"), 1u);
}

TEST(CodePage, DoubleByteCharactersFollowTheLeadBytes)
{
    const TCodePage cp = TCodePage::FromName("CP932");
    EXPECT_FALSE(cp.IsSingleByte());
    EXPECT_EQ(cp.ByteTables(), nullptr);
    // A byte that leads no character is one, whatever follows it.
    for (unsigned b = 0; b < 256; ++b) {
        if (!IsDBCSLeadByteEx(932, static_cast<BYTE>(b))) {
            EXPECT_EQ(cp.CharLength(std::string{static_cast<char>(b), '\x82', '\xA0'}, 0), 1u) << b;
        }
    }
    struct TCase {
        std::string Text;
        std::size_t Length, LastStart;
    };
    const TCase cases[] = {
        {"\x82\xA0x", 2, 2}, // a character, then a letter
        {"\x81\r", 1, 1},    // no character: the CR stands alone
        {"\x81", 1, 0},      // cut off at the end
        {"a\x88\x9F", 1, 1}, // the last character is two bytes
        {"\x81\x81\x40", 2, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cp.CharLength(c.Text, 0), c.Length) << testing::PrintToString(c.Text);
        EXPECT_EQ(cp.LastCharStart(c.Text), c.LastStart) << testing::PrintToString(c.Text);
    }
}

} // namespace
