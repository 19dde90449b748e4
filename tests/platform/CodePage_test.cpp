// The code page and the conversion between its bytes and the edit area's text: every byte string
// without NUL must come back byte for byte, in every character set a locale can have.
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/support/TestSupport.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <QString>

namespace {

std::string Hex(std::string_view bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

std::string Units(const QString& text)
{
    std::string out;
    for (QChar c : text)
        out += QString::number(c.unicode(), 16).toUpper().toStdString() + ' ';
    return out;
}

// What DecodeAnsi may hand the edit area: no break of the text document, no lone surrogate but an escape.
bool FitForDocument(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text[i].unicode();
        if (c == 0x2029 || c == 0xFDD0 || c == 0xFDD1)
            return false;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (QChar::isSurrogate(c) && (c < 0xDC80 || c > 0xDCFF))
            return false;
    }
    return true;
}

// ---- Round trips, for every kind of set: UTF-8, single-byte tables, iconv one character at a time.

class CodePageRoundTrip : public testing::TestWithParam<const char*> {
protected:
    TCodePage Cp = TCodePage::FromName(GetParam());

    void ExpectRoundTrip(std::string_view bytes)
    {
        QString text = DecodeAnsi(bytes, Cp);
        EXPECT_TRUE(FitForDocument(text)) << Hex(bytes) << "-> " << Units(text);
        EXPECT_EQ(EncodeAnsi(text, false, Cp), bytes) << Hex(bytes);
        EXPECT_EQ(EncodeAnsi(text, true, Cp), bytes) << Hex(bytes);
    }
};

TEST_P(CodePageRoundTrip, EverySingleByte)
{
    for (unsigned b = 1; b < 256; ++b) {
        std::string byte(1, static_cast<char>(b));
        ExpectRoundTrip(byte);
        QString text = DecodeAnsi(byte, Cp);
        ASSERT_FALSE(text.isEmpty());
        // An escape stands for its own byte, never for another one.
        if (text.size() == 1 && text[0].isLowSurrogate()) {
            EXPECT_EQ(text[0].unicode(), 0xDC00 + b);
        }
    }
}

TEST_P(CodePageRoundTrip, RandomByteStrings)
{
    // Random bytes mixed with pieces that are valid, invalid or special in one set or another.
    static const std::string_view pieces[] = {
        // UTF-8: valid, special to the text document, invalid
        "\xD0\xA4",
        "\xE2\x82\xAC",
        "\xF0\x9F\x98\x80",
        "\xE2\x80\xA9",
        "\xEF\xB7\x90",
        "\xEF\xB7\x91",
        "\xED\xA0\x80",
        "\xED\xBF\xBF",
        "\xC0\x80",
        "\xF4\x90\x80\x80",
        // line breaks; EUC-JP, GB18030, Windows-1251 and KOI8-R characters
        "\r\n",
        "\r",
        "\n",
        "\xA4\xA2",
        "\x8F\xB0\xA1",
        "\x81\x30\x81\x30",
        "\xD4\xC0\xC9",
        "\xE6\xE1\xEA",
    };
    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> length(0, 24), byte(1, 255), kind(0, 2);
    std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes;
        for (int n = length(random); n > 0; --n) {
            if (kind(random) == 0) {
                std::string_view p = pieces[piece(random)];
                bytes += p.substr(0, 1 + static_cast<std::size_t>(random()) % p.size());
            } else {
                bytes += static_cast<char>(byte(random));
            }
        }
        ExpectRoundTrip(bytes);
        if (HasFailure())
            return;
    }
}

// Long texts of ASCII and two-byte letters, where the encoder goes eight units a step, with the odd
// three- and four-byte character and paragraph break dropped in: the bytes are Qt's own UTF-8, breaks
// made CR LF.
TEST(CodePageText, Utf8EncodesLongTextsAsQtDoes)
{
    const TCodePage cp = TCodePage::FromName("UTF-8");
    static const char16_t* const pieces[] = {u"a",      u"\u007F", u"\u0416",     u"\u044F", u"\u07FF",
                                             u"\u0080", u"\u20AC", u"\U0001F600", u"\u2029", u"\r\n"};
    std::mt19937 random(20261222);
    for (const std::size_t size : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{70},
                                   std::size_t{1000}, std::size_t{40000}}) {
        for (int round = 0; round < 20; ++round) {
            QString text;
            // Round 0 keeps to one and two bytes throughout (the counters of a long run); others mix.
            const unsigned spread = round == 0 ? 6 : 10;
            while (static_cast<std::size_t>(text.size()) < size)
                text += QString::fromUtf16(pieces[random() % spread]);
            QString expected = text;
            expected.replace(QChar(0x2029), QStringLiteral("\r\n"));
            ASSERT_EQ(EncodeAnsi(text, true, cp), expected.toUtf8().toStdString()) << size << ", " << round;
            ASSERT_EQ(EncodeAnsi(text, false, cp), text.toUtf8().toStdString()) << size << ", " << round;
        }
    }
}

// Walking a string by CharLength lands on LastCharStart.
TEST_P(CodePageRoundTrip, LastCharStartMatchesForwardWalk)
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
            ASSERT_LE(pos + n, bytes.size()) << Hex(bytes);
            last = pos;
            pos += n;
        }
        ASSERT_EQ(Cp.LastCharStart(bytes), last) << Hex(bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CodePageRoundTrip,
                         testing::Values("UTF-8", "CP1251", "KOI8-R", "CP866", "EUC-JP", "GB18030",
                                         "SHIFT_JIS"),
                         [](const testing::TestParamInfo<const char*>& paramInfo) {
                             std::string name = paramInfo.param;
                             std::erase(name, '-');
                             return name;
                         });

// ---- Valid text

TEST(CodePageText, CyrillicInEachSet)
{
    const QString files = QStringLiteral(u"ФАЙЛЫ файлы");
    struct {
        const char* Set;
        std::string_view Bytes;
    } const cases[] = {
        {"UTF-8", "\xD0\xA4\xD0\x90\xD0\x99\xD0\x9B\xD0\xAB \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB\xD1\x8B"},
        {"CP1251", "\xD4\xC0\xC9\xCB\xDB \xF4\xE0\xE9\xEB\xFB"},
        {"KOI8-R", "\xE6\xE1\xEA\xEC\xF9 \xC6\xC1\xCA\xCC\xD9"},
        {"CP866", "\x94\x80\x89\x8B\x9B \xE4\xA0\xA9\xAB\xEB"},
        {"ISO-8859-5", "\xC4\xB0\xB9\xBB\xCB \xE4\xD0\xD9\xDB\xEB"},
    };
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        EXPECT_EQ(DecodeAnsi(c.Bytes, cp), files) << c.Set;
        EXPECT_EQ(EncodeAnsi(files, false, cp), c.Bytes) << c.Set;
    }
}

TEST(CodePageText, LineBreaksAndAsciiDecodeToThemselves)
{
    const std::string_view bytes = "a\r\nb\rc\nd\t~";
    for (const char* set : {"UTF-8", "CP1251", "KOI8-R", "EUC-JP"})
        EXPECT_EQ(DecodeAnsi(bytes, TCodePage::FromName(set)), QString::fromLatin1(bytes)) << set;
}

TEST(CodePageText, Utf8BeyondTheBasicPlane)
{
    TCodePage utf8 = TCodePage::FromName("UTF-8");
    QString text = DecodeAnsi("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", utf8);
    EXPECT_EQ(text, QString::fromUcs4(U"\U0001F600\U0010FFFF"));
    EXPECT_EQ(DecodeAnsi("\xEF\xB7\x92\xEF\xBF\xBD", utf8), QString::fromUtf16(u"\uFDD2\uFFFD"));
}

// ---- Bytes that do not decode, and characters the text document would take for breaks

TEST(CodePageEscape, InvalidUtf8EscapesEachByte)
{
    struct {
        std::string_view Bytes;
        std::u16string_view Text;
    } const cases[] = {
        {"\x80", u"\xDC80"},                               // lone continuation byte
        {"x\xBFy", u"x\xDCBFy"},                           // continuation byte between letters
        {"\xD0", u"\xDCD0"},                               // truncated at the end
        {"x\xE2\x82", u"x\xDCE2\xDC82"},                   // truncated three-byte sequence
        {"\xF0\x9F\x98", u"\xDCF0\xDC9F\xDC98"},           // truncated four-byte sequence
        {"\xE2z", u"\xDCE2z"},                             // lead byte followed by ASCII
        {"\xC0\x80", u"\xDCC0\xDC80"},                     // overlong NUL
        {"\xC1\xBF", u"\xDCC1\xDCBF"},                     // overlong two-byte form
        {"\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},           // overlong three-byte form
        {"\xF0\x8F\xBF\xBF", u"\xDCF0\xDC8F\xDCBF\xDCBF"}, // overlong four-byte form
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // encoded high surrogate
        {"\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},           // encoded low surrogate
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\xF5\x80\x80\x80", u"\xDCF5\xDC80\xDC80\xDC80"}, // F5 never starts a character
        {"\xF8\xFC\xFE\xFF", u"\xDCF8\xDCFC\xDCFE\xDCFF"}, // neither do F8..FF
        {"\xE2\x80\xA9", u"\xDCE2\xDC80\xDCA9"},           // U+2029 held by the file
        {"\xEF\xB7\x90", u"\xDCEF\xDCB7\xDC90"},           // U+FDD0
        {"\xEF\xB7\x91", u"\xDCEF\xDCB7\xDC91"},           // U+FDD1
        {"\xD0\xA4\xA4", u"\x0424\xDCA4"},                 // a character, then a stray byte
    };
    TCodePage utf8 = TCodePage::FromName("UTF-8");
    for (const auto& c : cases) {
        QString text = DecodeAnsi(c.Bytes, utf8);
        EXPECT_EQ(text, QString::fromUtf16(c.Text.data(), static_cast<qsizetype>(c.Text.size())))
            << Hex(c.Bytes) << "-> " << Units(text);
        EXPECT_EQ(EncodeAnsi(text, true, utf8), c.Bytes) << Hex(c.Bytes);
    }
}

TEST(CodePageEscape, SingleByteGapsEscape)
{
    // 0x98 has no character in Windows-1251; KOI8-R and CP866 fill all 128 upper bytes.
    TCodePage cp1251 = TCodePage::FromName("CP1251");
    EXPECT_EQ(DecodeAnsi("\x98\xC0", cp1251), QString::fromUtf16(u"\xDC98\x0410"));
    for (const char* set : {"KOI8-R", "CP866"}) {
        TCodePage cp = TCodePage::FromName(set);
        for (unsigned b = 0x80; b < 0x100; ++b)
            EXPECT_FALSE(DecodeAnsi(std::string(1, static_cast<char>(b)), cp)[0].isSurrogate()) << set << b;
    }
}

TEST(CodePageEscape, ParagraphSeparatorOfTheDocument)
{
    const QString text = QString::fromUtf16(u"x\u2029y\u2029");
    struct {
        const char* Set;
        std::string_view Kept;
    } const cases[] = {{"UTF-8", "x\xE2\x80\xA9y\xE2\x80\xA9"}, {"CP1251", "x?y?"}, {"EUC-JP", "x?y?"}};
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        EXPECT_EQ(EncodeAnsi(text, true, cp), "x\r\ny\r\n") << c.Set;
        EXPECT_EQ(EncodeAnsi(text, false, cp), c.Kept) << c.Set;
    }
}

// ---- Characters the code page cannot hold

TEST(CodePageUnholdable, EncodesAsQuestionMark)
{
    const QString text = QString::fromUtf16(u"\u20AC\u00FC\u4E2D\U0001F600\xD800.\xDC80");
    struct {
        const char* Set;
        std::string_view Bytes;
    } const cases[] = {
        {"UTF-8", "\xE2\x82\xAC\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80?.\x80"},
        {"CP1251", "\x88????.\x80"},
        {"KOI8-R", "?????.\x80"},
        {"EUC-JP", "?\x8F\xAB\xE4\xC3\xE6??.\x80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeAnsi(text, false, TCodePage::FromName(c.Set)), c.Bytes) << c.Set;
}

TEST(CodePageUnholdable, FitToCodePage)
{
    const QString typed =
        QString::fromUtf16(u"Ф\u20AC\u00FC\u4E2D\U0001F600|\xD800|\xDC80|\u2029\uFDD0\uFDD1|\u2028");
    struct {
        const char* Set;
        std::u16string_view Fitted;
    } const cases[] = {
        {"UTF-8", u"Ф\u20AC\u00FC\u4E2D\U0001F600|?|?|???|\u2028"},
        {"CP1251", u"Ф\u20AC???|?|?|???|?"},
        {"KOI8-R", u"Ф????|?|?|???|?"},
        {"EUC-JP", u"Ф?\u00FC\u4E2D?|?|?|???|?"},
    };
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        QString fitted = FitToCodePage(typed, cp);
        EXPECT_EQ(fitted, QString::fromUtf16(c.Fitted.data(), static_cast<qsizetype>(c.Fitted.size())))
            << c.Set << ": " << Units(fitted);
        // What the user sees is what is saved and read back.
        EXPECT_EQ(DecodeAnsi(EncodeAnsi(fitted, false, cp), cp), fitted) << c.Set;
    }
}

// ---- Names as the user is shown them, and names as the code page can hold them

// Nothing of a name is invisible or drawn as something else: bytes that do not decode, controls, line
// separators and format characters show as \xHH, a byte each; every other character as itself.
TEST(CodePageShown, EveryByteOfANameShows)
{
    struct {
        const char* Set;
        std::string_view Bytes;
        std::u16string_view Shown;
    } const cases[] = {
        {"UTF-8", "\x98 odd", u"\\x98 odd"},
        {"CP1251", "\x98 odd", u"\\x98 odd"},
        {"UTF-8", "tab\there\n", u"tab\\x09here\\x0A"},
        {"UTF-8", "\x7F\xC2\x85", u"\\x7F\\xC2\\x85"},
        {"UTF-8", "txt\xE2\x80\xAE.exe", u"txt\\xE2\\x80\\xAE.exe"}, // a right-to-left override
        {"UTF-8", "a\xE2\x80\xA8z\xE2\x80\xA9", u"a\\xE2\\x80\\xA8z\\xE2\\x80\\xA9"},
        {"UTF-8", "\xD0\x9F\xD1\x80\xD0\xB8", u"При"},
        {"UTF-8", "\xCF\xF0\xE8", u"\\xCF\\xF0\\xE8"}, // Windows-1251 bytes under UTF-8
        {"CP1251", "\xCF\xF0\xE8", u"При"},
        {"CP1251", "\xD0\x9F\xD1\x80", u"РџСЂ"}, // UTF-8 bytes under Windows-1251: letters of their own
        {"CP1251", "soft\xADhyphen", u"soft\\xADhyphen"},
        {"UTF-8", "\\x98", u"\\x98"}, // the same look as a byte, from four characters
        {"UTF-8", "\xF0\x9F\x98\x80", u"\U0001F600"},
    };
    for (const auto& c : cases) {
        const QString shown = ShowBytes(c.Bytes, TCodePage::FromName(c.Set));
        EXPECT_EQ(shown, QString::fromUtf16(c.Shown.data(), static_cast<qsizetype>(c.Shown.size())))
            << c.Set << " " << Hex(c.Bytes) << "-> " << shown.toStdString();
    }
}

TEST(CodePageShown, FirstCharacterTheCodePageCannotHold)
{
    struct {
        const char* Set;
        std::u16string_view Text;
        qsizetype At;
    } const cases[] = {
        {"UTF-8", u"Привет m\u00FCde \u4E2D\U0001F600", -1},
        {"CP1251", u"Привет \u20AC", -1},
        {"CP1251", u"ab\u00FC", 2},
        {"CP1251", u"a\U0001F600", 1},
        {"KOI8-R", u"ёж \u20AC", 3},
        {"EUC-JP", u"a\u4E2D\u20AC", 2},
        {"UTF-8", u"a\xDC98", 1}, // a lone surrogate, an escape included: no character at all
        {"CP1251", u"ab\xD800z", 2},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf16(c.Text.data(), static_cast<qsizetype>(c.Text.size()));
        EXPECT_EQ(FirstUnencodable(text, TCodePage::FromName(c.Set)), c.At) << c.Set << " " << Units(text);
    }
}

// ---- Characters as byte ranges

TEST(CodePageChars, CharLengthAndLastCharStart)
{
    using namespace std::string_view_literals;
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
        {"UTF-16LE", "A\0"sv, 0, 2, 0},
        {"UTF-16LE", "\n\0A\0"sv, 0, 2, 2},
        {"UTF-16LE", "\x3D\xD8\x00\xDE"sv, 0, 4, 0}, // surrogate pair
        {"UTF-16LE", "\x3D\xD8\x41\x00"sv, 0, 1, 3}, // high surrogate without its low one
        {"UTF-16LE", "\x00\xDC\x41"sv, 0, 1, 1},     // lone low surrogate
    };
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        EXPECT_EQ(cp.CharLength(c.Text, c.Pos), c.Length) << c.Set << ": " << Hex(c.Text) << "at " << c.Pos;
        EXPECT_EQ(cp.LastCharStart(c.Text), c.Last) << c.Set << ": " << Hex(c.Text);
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

TEST(CodePageSets, UnknownNameThrows)
{
    for (const char* name : {"NO-SUCH-CHARSET", ""})
        EXPECT_THROW(TCodePage::FromName(name), Exception) << name;
}

// ---- The system's code page, each case in a fresh process so that System() is read for the first time

class CodePageSystem : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Exits with 0 when System() is `expected`, reads a CP1251 byte as such when it is, and leaves the
    // process's locale alone.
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
    for (const char* locale : {"C", "POSIX"}) {
        EXPECT_EXIT(
            {
                setenv("LC_ALL", locale, 1);
                CheckSystem("UTF-8");
            },
            testing::ExitedWithCode(0), "")
            << locale;
    }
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
    const char* locPathVar = std::getenv("FAYLY_TEST_LOCPATH");
    ASSERT_NE(locPathVar, nullptr);
    const std::string locPath = locPathVar;
    auto useLocale = [&locPath] {
        setenv("LOCPATH", locPath.c_str(), 1);
        setenv("LC_ALL", "ru_RU.CP1251", 1);
    };
    EXPECT_EXIT(
        {
            useLocale();
            CheckSystem("CP1251");
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            useLocale();
            std::setlocale(LC_ALL, "");
            CheckSystem("CP1251");
        },
        testing::ExitedWithCode(0), "");
    unsetenv("FAYLY_TEST_LOCPATH");
    dir.reset();
}

} // namespace
