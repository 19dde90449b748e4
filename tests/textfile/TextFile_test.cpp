// Loading and saving through a real edit area on the offscreen platform: the text saved byte for byte, long
// lines, and the byte round trip in each kind of code page. What the memo shows of a load and the capacity
// refusals, which both builds promise, are in tests/shared/TextFile_test.cpp.
#include "platform/SysUtils.h"
#include "platform/qt/MemoView_p.h"
#include "platform/qt/Widgets_p.h"
#include "tests/shared/PerBackend.h"
#include "tests/support/MemoDriver.h"
#include "tests/support/Processes.h"
#include "tests/support/TestSupport.h"
#include "textfile/TextFile.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <locale.h>
#include <memory>
#include <random>
#include <string>

#include <QTest>
#include <QTextBlock>

// What the shared bodies of tests/shared/TextFile_test.cpp take from this build: a memo of its own, whose
// painting is the widget's updates.
namespace shared {

std::unique_ptr<TPaintedMemo> PaintedMemo()
{
    struct TOffscreen : TPaintedMemo {
        TMemo Own{nullptr};
        TMemo& Memo() override { return Own; }
        bool Painting() const override { return WidgetOf(&Own)->updatesEnabled(); }
    };
    return std::make_unique<TOffscreen>();
}

} // namespace shared

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testsupport::ReadFileBytes;
using testsupport::TTempDir;
using testsupport::WriteFileBytes;

TEST(SaveTextFile, WritesTheTextByteForByte)
{
    const struct {
        const char* Title;
        std::string Text;
        const char* Old; // null: no file yet
    } cases[] = {
        {"empty memo over a file", "", "old content"},
        {"new file", "a\r\nb", nullptr},
        {"shorter than the old file", "line\r\n", "a much longer old content\r\n"},
        {"longer than the old file", std::string(100000, 'z') + "\r\n", "short"},
    };
    TTempDir dir;
    TMemo memo(nullptr);
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Title);
        const fs::path file = dir / std::to_string(index++);
        if (c.Old != nullptr)
            WriteFileBytes(file, c.Old);
        ASSERT_TRUE(memo.SetTextBuf(c.Text));
        SaveTextFile(&memo, file.string());
        EXPECT_EQ(ReadFileBytes(file), c.Text);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), index);
}

// Long lines load, take an edit deep inside and save byte for byte; a single line of 100 M characters
// included.
TEST(LoadTextFile, LongLinesLoadEditAndSaveByteForByte)
{
    const auto repeat = [](std::string_view piece, std::size_t bytes) {
        std::string text;
        text.reserve(bytes + piece.size());
        while (text.size() < bytes)
            text += piece;
        return text;
    };
    const struct {
        const char* Title;
        std::string File;
    } shapes[] = {
        {"a 10 MB line", repeat("\xD1\x81\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xBE ", 10 << 20)},
        {"a line of 100 M characters", repeat("words and spaces ", 100'000'000)},
        {"no spaces, LF", repeat("x", 200000) + "\n" + repeat("y", 70000) + "\n"},
        {"CR LF and lone CR", repeat("ab ", 100000) + "\r\n" + repeat("\xE2\x82\xAC", 90000) + "\r"},
    };
    TTempDir dir;
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.Title);
        WriteFileBytes(dir / "in.txt", shape.File);
        const std::string expected = NormalizeLineBreaks(shape.File);
        TMemo memo(nullptr);
        LoadTextFile(&memo, (dir / "in.txt").string());
        testsupport::TMemoDriver edit(&memo);
        // A character typed 64 Ki into the first line, and taken back.
        edit.SetCaret(edit.View()->Model().CharStart(65536));
        QTest::keyClicks(edit.Widget(), "Z");
        QTest::keyClick(edit.Widget(), Qt::Key_Backspace);
        EXPECT_TRUE(memo.HasText(expected));
        SaveTextFile(&memo, (dir / "out.txt").string());
        EXPECT_TRUE(ReadFileBytes(dir / "out.txt") == expected);
    }
}

// Every byte but NUL comes back from the memo as it was read (breaks made CR LF), in UTF-8 and in
// single-byte code pages. The system code page is fixed at first use, so each case runs in a fresh
// process of this test binary under that locale, generated into a folder of its own when the system
// lacks it.
struct TLocaleCase {
    const char* Charset; // as the code page names it
    const char* Locale;
    const char* Source; // for localedef; null when the locale needs no generating
};

class LocaleRoundTrip : public testing::TestWithParam<TLocaleCase> {};

bool LocaleExists(const char* name)
{
    locale_t loc = newlocale(LC_ALL_MASK, name, nullptr);
    if (loc != nullptr)
        freelocale(loc);
    return loc != nullptr;
}

std::string EveryByte()
{
    std::string once;
    for (int b = 0; b < 256; ++b)
        once += static_cast<char>(b);
    std::string text = once;
    std::mt19937 rng(7);
    for (int i = 0; i < 16; ++i) {
        std::shuffle(once.begin(), once.end(), rng);
        text += once;
    }
    // Characters Qt's text classes treat specially, in UTF-8: no-break space, paragraph and line
    // separators, a byte-order mark, a cut sequence.
    text += "\xC2\xA0|\xE2\x80\xA9|\xE2\x80\xA8|\xEF\xBB\xBF|\xE2\x80\r\n";
    // And every byte but the breaks in one line of over 64 Ki, many times over.
    std::string line;
    for (int b = 0; b < 256; ++b)
        if (b != '\r' && b != '\n')
            line += static_cast<char>(b);
    for (int i = 0; i < 16; ++i) {
        std::shuffle(line.begin(), line.end(), rng);
        for (int k = 0; k < 20; ++k)
            text += line;
    }
    return text;
}

TEST_P(LocaleRoundTrip, EveryByteComesBack)
{
    const TLocaleCase& c = GetParam();
    const char* inChild = std::getenv("FAYLY_TEST_CHARSET");
    if (inChild == nullptr) {
        TTempDir locales;
        // The C locale counts as UTF-8 where C.UTF-8 is missing.
        const char* locale = c.Source == nullptr && !LocaleExists(c.Locale) ? "C" : c.Locale;
        std::vector<std::string> env = {"LC_ALL="s + locale, "FAYLY_TEST_CHARSET="s + c.Charset};
        if (c.Source != nullptr && !LocaleExists(c.Locale)) {
            const fs::path out = locales / c.Locale;
            testsupport::RunProgram("localedef", {"-i", c.Source, "-f", c.Charset, out.string()},
                                    testsupport::EnvironmentWith({}), true);
            if (!fs::exists(out / "LC_CTYPE"))
                GTEST_SKIP() << "localedef could not make " << c.Locale;
            env.push_back("LOCPATH=" + locales.Path().string());
        }
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string filter = "--gtest_filter="s + info->test_suite_name() + "." + info->name();
        EXPECT_EQ(testsupport::RunProgram("/proc/self/exe", {filter}, testsupport::EnvironmentWith(env)), 0);
        return;
    }
    ASSERT_STREQ(inChild, c.Charset);
    ASSERT_EQ(TCodePage::System().Name(), c.Charset);
    TTempDir dir;
    // A text from Windows in UTF-16, and NUL bytes between lines already CR LF: only the breaks change.
    const std::string utf16 = "\xFF\xFE\x1F\x04\x40\x04\x38\x04\r\0\n\0W\0\r\0\n\0\0\0"s;
    const struct {
        const char* Title;
        std::string Bytes;
    } texts[] = {{"every byte", EveryByte()},
                 {"NUL between CR LF lines", "abc\0def\r\n\0\r\n"s},
                 {"UTF-16 from Windows", utf16}};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.Title);
        const std::string expected = NormalizeLineBreaks(t.Bytes);
        WriteFileBytes(dir / "in.txt", t.Bytes);
        TMemo memo(nullptr);
        const TLoadedFile loaded = LoadTextFile(&memo, (dir / "in.txt").string());
        EXPECT_TRUE(loaded.HoldsNul);
        EXPECT_FALSE(loaded.CutAtNul);
        EXPECT_EQ(memo.GetText(), expected);
        EXPECT_EQ(memo.GetTextLen(), expected.size());
        SaveTextFile(&memo, (dir / "out.txt").string());
        EXPECT_EQ(ReadFileBytes(dir / "out.txt"), expected);
    }
    EXPECT_EQ(NormalizeLineBreaks(texts[1].Bytes), texts[1].Bytes) << "a text already CR LF comes back whole";
    EXPECT_EQ(NormalizeLineBreaks(utf16).size(), utf16.size() + 4) << "each CR and LF byte of UTF-16 a break";
}

void PrintTo(const TLocaleCase& c, std::ostream* os)
{
    *os << c.Locale;
}

INSTANTIATE_TEST_SUITE_P(CodePages, LocaleRoundTrip,
                         testing::Values(TLocaleCase{"UTF-8", "C.UTF-8", nullptr},
                                         TLocaleCase{"CP1251", "ru_RU.CP1251", "ru_RU"},
                                         TLocaleCase{"KOI8-R", "ru_RU.KOI8-R", "ru_RU"}),
                         [](const testing::TestParamInfo<TLocaleCase>& param) {
                             std::string name;
                             for (const char* p = param.param.Charset; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

} // namespace
