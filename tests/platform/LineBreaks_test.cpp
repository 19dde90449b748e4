// Line breaks made CR LF, and the test whether they are: the rules in tables, then both scans against a
// plain byte-by-byte reference; the LF bytes counted and found, against the same kind of reference.
#include "platform/BreakScan_p.h"
#include "platform/LineBreaks.h"

#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

namespace {

using namespace std::string_literals;

struct TCase {
    std::string Input, Expected;
};

void ExpectNormalized(const TCodePage& cp, const std::vector<TCase>& cases)
{
    for (const auto& c : cases) {
        EXPECT_EQ(NormalizeLineBreaks(c.Input, cp), c.Expected) << testing::PrintToString(c.Input);
        EXPECT_EQ(LineBreaksAreCrLf(c.Input, cp), c.Input == c.Expected) << testing::PrintToString(c.Input);
    }
}

TEST(NormalizeLineBreaks, EveryBreakBecomesCrLf)
{
    ExpectNormalized(TCodePage::FromName("UTF-8"),
                     {
                         {"", ""},
                         {"plain", "plain"},
                         {"a\r\nb\r\n", "a\r\nb\r\n"},
                         {"a\rb", "a\r\nb"},
                         {"a\nb", "a\r\nb"},
                         {"\n\r", "\r\n\r\n"},
                         {"\r\r\n\n", "\r\n\r\n\r\n"},
                         {"last\r", "last\r\n"},
                         {"last\n", "last\r\n"},
                         {"\r", "\r\n"},
                         {"a\0\nb\0"s, "a\0\r\nb\0"s},
                         {"\xD0\x96\xD0\xB8\n\xE2\x80\xA9\r", "\xD0\x96\xD0\xB8\r\n\xE2\x80\xA9\r\n"},
                         {"\xEF\xBB\xBF\n", "\xEF\xBB\xBF\r\n"},
                         {"\xD0\n\xE2\x80\r", "\xD0\r\n\xE2\x80\r\n"}, // cut sequences: the break is a break
                     });
}

// Shift_JIS in glibc is no ASCII superset, so its text is walked character by character; Windows' code
// page 932 is one, with no CR or LF after a lead byte, so its breaks are found bytewise. A lead byte
// followed by CR is no character in either, so that CR is a break.
TEST(NormalizeLineBreaks, DoubleByteCodePageTakesCharactersWhole)
{
    const TCodePage cp = TCodePage::FromName("SHIFT_JIS");
#ifdef _WIN32
    ASSERT_TRUE(cp.LineBreaksAreBytes());
#else
    ASSERT_FALSE(cp.LineBreaksAreBytes());
#endif
    ASSERT_EQ(cp.CharLength("\x81\x40", 0), 2u);
    ASSERT_EQ(cp.CharLength("\x81\r", 0), 1u);
    ExpectNormalized(cp, {
                             {"\x81\x40\n\x82\xA0", "\x81\x40\r\n\x82\xA0"},
                             {"\x81\r", "\x81\r\n"},
                             {"\x81\r\n", "\x81\r\n"},
                             {"\x81\n\x81", "\x81\r\n\x81"},
                             {"\x88\x9F\r\r", "\x88\x9F\r\n\r\n"},
                         });
}

// A code page whose characters can hold byte 10: a byte inside a character is never a break.
TEST(NormalizeLineBreaks, ByteInsideACharacterIsNoBreak)
{
    const TCodePage cp = TCodePage::FromName("UTF-16LE");
    ASSERT_FALSE(cp.LineBreaksAreBytes());
    ExpectNormalized(cp, {
                             {"\x41\x0A", "\x41\x0A"},                 // U+0A41
                             {"\x0D\x0A\x41\x0D", "\x0D\x0A\x41\x0D"}, // a break, then U+0D41
                             {"\x0A\x41", "\r\n\x41"}, // a break first: rows before characters
                         });
}

// The rule of the table, one step at a time.
std::string Reference(std::string_view text, const TCodePage& cp)
{
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += "\r\n";
            i += 2;
        } else if (text[i] == '\r' || text[i] == '\n') {
            out += "\r\n";
            i += 1;
        } else {
            std::size_t n = std::min(cp.CharLength(text, i), text.size() - i);
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Byte scans (UTF-8, CP1251, GBK) and character walks (Shift_JIS, UTF-16LE) on random texts rich in
// breaks, lead bytes and NULs, and with breaks at every offset around the scan's block edges.
TEST(NormalizeLineBreaks, AgreesWithTheReference)
{
    std::vector<std::string> inputs;
    for (std::size_t at = 0; at < 40; ++at)
        for (const char* br : {"\r\n", "\r", "\n", "\n\r"})
            inputs.push_back(std::string(at, 'x') + br + std::string(40 - at, 'y'));
    std::mt19937 rng(20240607);
    const char alphabet[] = {'\r',   '\n',   '\0',   'a',    ' ',    '\x81',
                             '\x40', '\xD0', '\x96', '\xE2', '\x80', '\xA9'};
    for (int n = 0; n < 600; ++n) {
        std::size_t length = rng() % (n < 500 ? 70 : 2000);
        std::string text(length, '\0');
        for (char& ch : text)
            ch = rng() % 3 == 0 ? static_cast<char>(rng() % 256) : alphabet[rng() % sizeof alphabet];
        inputs.push_back(std::move(text));
    }
    for (const char* name : {"UTF-8", "CP1251", "GBK", "SHIFT_JIS", "UTF-16LE"}) {
        const TCodePage cp = TCodePage::FromName(name);
        for (const auto& text : inputs) {
            const std::string expected = Reference(text, cp);
            ASSERT_EQ(NormalizeLineBreaks(text, cp), expected)
                << name << ": " << testing::PrintToString(text);
            ASSERT_EQ(LineBreaksAreCrLf(text, cp), expected == text)
                << name << ": " << testing::PrintToString(text);
        }
    }
}

// Each vector scan this processor runs, on texts that cross its vectors, its blocks, its copy chunks and
// the tails it takes from a padded copy: breaks alone, in pairs and runs, at every offset, and at the very
// end; and texts whose breaks turn dense after the first chunks, beyond the room first set aside for them.
TEST(NormalizeLineBreaks, EveryScanAgreesWithTheReference)
{
    const TCodePage cp = TCodePage::FromName("UTF-8");
    const TBreakScan* const scans[] = {&BreakScanPlain(), &BreakScanSse2()};
    std::vector<std::string> inputs;
    for (std::size_t at = 0; at < 140; ++at)
        for (const char* br : {"\r\n", "\r", "\n", "\n\r", "\n\n", "\r\r\n"})
            for (std::size_t size :
                 {std::size_t{140}, std::size_t{300}, std::size_t{4096}, std::size_t{8300}})
                inputs.push_back(std::string(size - at, 'x') + br + std::string(at, 'y'));
    std::mt19937 rng(20261222);
    for (int n = 0; n < 300; ++n) {
        // Sparse breaks first (prose), then dense ones; some texts all CR LF but for one break near the end.
        const unsigned density = n < 100 ? 120 : n < 200 ? 8 : 0;
        std::string text(rng() % 20000, 'a');
        for (char& ch : text)
            if (density == 0 || rng() % density == 0)
                ch = "\r\n\0z"[rng() % 4];
        if (n >= 200) {
            for (std::size_t i = 0; i + 1 < text.size(); i += 2)
                text.replace(i, 2, "\r\n");
            if (!text.empty())
                text[text.size() - 1 - rng() % text.size() % 70] = '\n';
        }
        inputs.push_back(std::move(text));
    }
    for (std::size_t sparse : {std::size_t{0}, std::size_t{5000}, std::size_t{40000}}) {
        std::string text;
        for (std::size_t i = 0; i < 20; ++i)
            text += std::string(sparse / 20, 'a') + "\n";
        for (std::size_t i = 0; i < 30000; ++i)
            text += rng() % 2 == 0 ? "b\n" : "\n";
        inputs.push_back(std::move(text));
    }
    for (const TBreakScan* scan : scans)
        for (const auto& text : inputs) {
            const std::string expected = Reference(text, cp);
            ASSERT_EQ(NormalizeBreakBytes(text, *scan), expected) << scan->Name << ": " << text.size();
            std::string copied = text;
            ASSERT_EQ(NormalizeBreakBytesOf(copied, *scan), expected != text) << scan->Name;
            ASSERT_EQ(copied, expected) << scan->Name;
            // With room for the rewritten text: rewritten where it stands.
            std::string inPlace;
            inPlace.reserve(expected.size());
            inPlace = text;
            const char* const stands = inPlace.data();
            ASSERT_EQ(NormalizeBreakBytesOf(inPlace, *scan), expected != text) << scan->Name;
            ASSERT_EQ(inPlace, expected) << scan->Name << ", in place";
            EXPECT_EQ(inPlace.data(), stands) << scan->Name;
        }
}

// The vector count and search of LF bytes, on texts whose LFs sit at every offset of a vector and its
// tail, in runs long enough to fill the count's byte counters, and at random.
TEST(LineFeeds, CountAndEndsAgreeWithAPlainWalk)
{
    std::vector<std::string> inputs;
    for (std::size_t size = 0; size < 50; ++size)
        for (std::size_t at = 0; at < size; ++at) {
            std::string text(size, 'x');
            text[at] = '\n';
            text[size - 1 - at / 2] = '\n';
            inputs.push_back(std::move(text));
        }
    inputs.emplace_back(16 * 600 + 7, '\n');
    std::mt19937 rng(20270103);
    for (int n = 0; n < 200; ++n) {
        std::string text(rng() % 5000, 'a');
        for (char& ch : text)
            ch = "\n\r\0\xC2"[rng() % 4];
        inputs.push_back(std::move(text));
    }
    for (const std::string& text : inputs) {
        std::vector<std::uint32_t> expected;
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                expected.push_back(static_cast<std::uint32_t>(100 + i + 1));
        std::vector<std::uint32_t> ends{7};
        AppendLineFeedEnds(text, 100, ends);
        ends.erase(ends.begin());
        ASSERT_EQ(ends, expected) << testing::PrintToString(text);
        ASSERT_EQ(CountLineFeeds(text), expected.size()) << testing::PrintToString(text);
    }
}

} // namespace
