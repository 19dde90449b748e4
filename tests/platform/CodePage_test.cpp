// The code page: the character sets a locale can have, their characters as byte ranges, and the set of
// the system, read from the locale. UTF-16LE's characters and the names no system knows are in
// tests/shared/CodePage_test.cpp.
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/support/Charsets.h"
#include "tests/support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>

#include <QString>

namespace {

using testing::PrintToString;

// ---- Characters as byte ranges

// Walking a string by CharLength lands on LastCharStart, in every kind of set.
class CodePageWalk : public testing::TestWithParam<const char*> {
protected:
    TCodePage Cp = TCodePage::FromName(GetParam());
};

TEST_P(CodePageWalk, LastCharStartMatchesForwardWalk)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> length(1, 12), byte(1, 255);
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int n = length(random); n > 0; --n)
            bytes += static_cast<char>(byte(random) % 2 ? byte(random) : 0x80 | byte(random));
        std::size_t pos = 0, last = 0;
        while (pos < bytes.size()) {
            std::size_t n = Cp.CharLength(bytes, pos);
            ASSERT_GE(n, 1u);
            ASSERT_LE(pos + n, bytes.size()) << PrintToString(bytes);
            last = pos;
            pos += n;
        }
        ASSERT_EQ(Cp.LastCharStart(bytes), last) << PrintToString(bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CodePageWalk, testsupport::Charsets(), testsupport::CharsetTestName);

TEST(CodePageChars, CharLengthAndLastCharStart)
{
    struct {
        const char* Set;
        std::string_view Text;
        std::size_t Pos, Length, Last;
    } const cases[] = {
        {"UTF-8", "A", 0, 1, 0},
        {"UTF-8", "AB", 0, 1, 1},
        {"UTF-8", "\xD0\xA4", 0, 2, 0},
        {"UTF-8", "A\xD0\xA4", 1, 2, 1},
        {"UTF-8", "\xE2\x82\xAC", 0, 3, 0},
        {"UTF-8", "\xE2\x80\xA9", 0, 3, 0},
        {"UTF-8", "A\xF0\x9F\x98\x80", 1, 4, 1},
        {"UTF-8", "\xD0\xA4", 1, 1, 0},         // continuation byte alone
        {"UTF-8", "\xD0\xA4\xA4", 0, 2, 2},     // stray continuation byte at the end
        {"UTF-8", "A\xE2\x82", 1, 1, 2},        // truncated at the end
        {"UTF-8", "\xC0\x80", 0, 1, 1},         // overlong
        {"UTF-8", "\xED\xA0\x80", 0, 1, 2},     // encoded surrogate
        {"UTF-8", "\xF5\x80\x80\x80", 0, 1, 3}, // never a lead byte
        {"UTF-8", "\xF0\x9F\x98\x80\x80", 0, 4, 4},
        {"UTF-8", "\x80\x80\x80\x80\x80", 0, 1, 4},
        {"CP1251", "\xD4\xC0", 0, 1, 1},
        {"CP1251", "\xE2\x82\xAC", 0, 1, 2},
        {"KOI8-R", "\xE6\xE1", 0, 1, 1},
        {"EUC-JP", "A\xA4\xA2", 1, 2, 1},
        {"EUC-JP", "\x8F\xB0\xA1", 0, 3, 0}, // three-byte character
        {"EUC-JP", "\xA4\xA2\xA4", 2, 1, 2}, // truncated at the end
        {"EUC-JP", "\xA4\x41", 0, 1, 1},     // invalid second byte
        {"GB18030", "\x81\x30\x81\x30", 0, 4, 0},
        {"GB18030", "\xD6\xD0z", 0, 2, 2},
        // Sets whose line breaks are found character by character
        {"SHIFT_JIS", "\x81\x40", 0, 2, 0},
        {"SHIFT_JIS", "\x81\r", 0, 1, 1},       // a lead byte takes no CR
        {"SHIFT_JIS", "A\x81", 1, 1, 1},        // lead byte at the end
        {"SHIFT_JIS", "\xB1\x81\x40", 0, 1, 1}, // half-width katakana, one byte
    };
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        EXPECT_EQ(cp.CharLength(c.Text, c.Pos), c.Length)
            << c.Set << ": " << PrintToString(c.Text) << " at " << c.Pos;
        EXPECT_EQ(cp.LastCharStart(c.Text), c.Last) << c.Set << ": " << PrintToString(c.Text);
    }
}

// ---- The sets themselves

TEST(CodePageSets, NamesAndKinds)
{
    struct {
        const char* Asked;
        const char* Name;
        bool Utf8, SingleByte, LineBreaksAreBytes;
    } const cases[] = {
        {"UTF-8", "UTF-8", true, false, true},         {"utf8", "UTF-8", true, false, true},
        {"CP1251", "CP1251", false, true, true},       {"windows-1251", "CP1251", false, true, true},
        {"koi8-r", "KOI8-R", false, true, true},       {"ISO-8859-5", "ISO-8859-5", false, true, true},
        {"CP866", "CP866", false, true, true},         {"EUC-JP", "EUC-JP", false, false, true},
        {"GB18030", "GB18030", false, false, true},    {"BIG5", "BIG5", false, false, true},
        {"UTF-16LE", "UTF-16LE", false, false, false},
    };
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Asked);
        EXPECT_EQ(cp.Name(), c.Name) << c.Asked;
        EXPECT_EQ(cp.IsUtf8(), c.Utf8) << c.Asked;
        EXPECT_EQ(cp.IsSingleByte(), c.SingleByte) << c.Asked;
        EXPECT_EQ(cp.ByteTables() != nullptr, c.SingleByte) << c.Asked;
        EXPECT_EQ(cp.LineBreaksAreBytes(), c.LineBreaksAreBytes) << c.Asked;
    }
}

// ---- The system's code page, each case in a fresh process so that System() is read for the first time

struct TSystemCase {
    const char* Locale;
    bool SetlocaleFirst; // System() is first read after setlocale(LC_ALL, "") or before it
    const char* Expected;
};

class CodePageSystem : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // In a fresh process under the case's locale (found in locPath where one is given): System() is the
    // expected set, reads a CP1251 byte as such when it is that, and leaves the process's locale alone.
    static void ExpectSystem(const TSystemCase& c, const std::string& locPath = {})
    {
        EXPECT_EXIT(
            {
                if (!locPath.empty())
                    setenv("LOCPATH", locPath.c_str(), 1);
                setenv("LC_ALL", c.Locale, 1);
                if (c.SetlocaleFirst)
                    std::setlocale(LC_ALL, "");
                CheckSystem(c.Expected);
            },
            testing::ExitedWithCode(0), "")
            << c.Locale << (c.SetlocaleFirst ? " after setlocale" : " before setlocale");
    }

private:
    [[noreturn]] static void CheckSystem(const char* expected)
    {
        std::string before = std::setlocale(LC_ALL, nullptr);
        const TCodePage& cp = TCodePage::System();
        bool ok = cp.Name() == expected && std::setlocale(LC_ALL, nullptr) == before;
        if (cp.Name() == "CP1251")
            ok = ok && DecodeAnsi("\xD4") == QStringLiteral(u"Ф") &&
                 EncodeAnsi(QStringLiteral(u"Ф")) == "\xD4";
        std::_Exit(ok ? 0 : 1);
    }
};

TEST_F(CodePageSystem, CLocaleCountsAsUtf8)
{
    for (const TSystemCase& c : {TSystemCase{"C", false, "UTF-8"}, TSystemCase{"POSIX", false, "UTF-8"}})
        ExpectSystem(c);
}

TEST_F(CodePageSystem, Cp1251LocaleBeforeAndAfterSetlocale)
{
    // The locale is built here, into a private directory, so the test needs no generated system locale.
    static std::optional<testsupport::TTempDir> dir;
    if (std::getenv("FAYLY_TEST_LOCPATH") == nullptr) {
        dir.emplace();
        std::string command =
            "localedef -i ru_RU -f CP1251 '" + (*dir / "ru_RU.CP1251").string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            GTEST_SKIP() << "localedef could not build ru_RU.CP1251";
        setenv("FAYLY_TEST_LOCPATH", dir->Path().c_str(), 1);
    }
    const char* locPath = std::getenv("FAYLY_TEST_LOCPATH");
    ASSERT_NE(locPath, nullptr);
    for (const TSystemCase& c :
         {TSystemCase{"ru_RU.CP1251", false, "CP1251"}, TSystemCase{"ru_RU.CP1251", true, "CP1251"}})
        ExpectSystem(c, locPath);
    unsetenv("FAYLY_TEST_LOCPATH");
    dir.reset();
}

} // namespace
