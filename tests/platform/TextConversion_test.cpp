// The conversion between the code page's bytes and the edit area's text: every byte string without NUL
// must come back byte for byte, in every character set a locale can have.
#include "platform/CodePage.h"
#include "platform/qt/TextConversion_p.h"
#include "tests/support/Charsets.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <string_view>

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

QString Text(std::u16string_view units)
{
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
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

class TextConversionRoundTrip : public testing::TestWithParam<const char*> {
protected:
    TCodePage Cp = TCodePage::FromName(GetParam());

    void ExpectRoundTrip(std::string_view bytes)
    {
        QString text = DecodeAnsi(bytes, Cp);
        EXPECT_TRUE(FitForDocument(text)) << Hex(bytes) << "-> " << Units(text);
        EXPECT_EQ(EncodeAnsi(text, Cp), bytes) << Hex(bytes);
    }
};

TEST_P(TextConversionRoundTrip, EverySingleByte)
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

TEST_P(TextConversionRoundTrip, RandomByteStrings)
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

INSTANTIATE_TEST_SUITE_P(Sets, TextConversionRoundTrip, testsupport::Charsets(),
                         testsupport::CharsetTestName);

// Long texts of ASCII and two-byte letters, where the encoder goes eight units a step, with the odd
// three- and four-byte character and paragraph separator dropped in: the bytes are Qt's own UTF-8.
TEST(TextConversionValid, Utf8EncodesLongTextsAsQtDoes)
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
            ASSERT_EQ(EncodeAnsi(text, cp), text.toUtf8().toStdString()) << size << ", " << round;
        }
    }
}

// ---- Valid text

TEST(TextConversionValid, CyrillicInEachSet)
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
        EXPECT_EQ(EncodeAnsi(files, cp), c.Bytes) << c.Set;
    }
}

TEST(TextConversionValid, LineBreaksAndAsciiDecodeToThemselves)
{
    const std::string_view bytes = "a\r\nb\rc\nd\t~";
    for (const char* set : {"UTF-8", "CP1251", "KOI8-R", "EUC-JP"})
        EXPECT_EQ(DecodeAnsi(bytes, TCodePage::FromName(set)), QString::fromLatin1(bytes)) << set;
}

TEST(TextConversionValid, Utf8BeyondTheBasicPlane)
{
    TCodePage utf8 = TCodePage::FromName("UTF-8");
    QString text = DecodeAnsi("\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", utf8);
    EXPECT_EQ(text, QString::fromUcs4(U"\U0001F600\U0010FFFF"));
    EXPECT_EQ(DecodeAnsi("\xEF\xB7\x92\xEF\xBF\xBD", utf8), QString::fromUtf16(u"\uFDD2\uFFFD"));
}

// ---- Bytes that do not decode, and characters the text document would take for breaks

TEST(TextConversionEscape, InvalidUtf8EscapesEachByte)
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
        EXPECT_EQ(text, Text(c.Text)) << Hex(c.Bytes) << "-> " << Units(text);
        EXPECT_EQ(EncodeAnsi(text, utf8), c.Bytes) << Hex(c.Bytes);
    }
}

TEST(TextConversionEscape, SingleByteGapsEscape)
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

// A paragraph separator typed or pasted is a character like any other: kept where the code page has it.
TEST(TextConversionEscape, ParagraphSeparatorIsACharacter)
{
    const QString text = QString::fromUtf16(u"x\u2029y\u2029");
    struct {
        const char* Set;
        std::string_view Kept;
    } const cases[] = {{"UTF-8", "x\xE2\x80\xA9y\xE2\x80\xA9"}, {"CP1251", "x?y?"}, {"EUC-JP", "x?y?"}};
    for (const auto& c : cases) {
        TCodePage cp = TCodePage::FromName(c.Set);
        EXPECT_EQ(EncodeAnsi(text, cp), c.Kept) << c.Set;
    }
}

// ---- Characters the code page cannot hold

TEST(TextConversionUnholdable, EncodesAsQuestionMark)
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
        EXPECT_EQ(EncodeAnsi(text, TCodePage::FromName(c.Set)), c.Bytes) << c.Set;
}

TEST(TextConversionUnholdable, FitToCodePage)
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
        EXPECT_EQ(fitted, Text(c.Fitted)) << c.Set << ": " << Units(fitted);
        // What the user sees is what is saved and read back.
        EXPECT_EQ(DecodeAnsi(EncodeAnsi(fitted, cp), cp), fitted) << c.Set;
    }
}

// ---- Names as the user is shown them, and names as the code page can hold them

// Nothing of a name is invisible or drawn as something else: bytes that do not decode, controls, line
// separators and format characters show as \xHH, a byte each; every other character as itself.
TEST(TextConversionShown, EveryByteOfANameShows)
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
        EXPECT_EQ(shown, Text(c.Shown)) << c.Set << " " << Hex(c.Bytes) << "-> " << shown.toStdString();
    }
}

TEST(TextConversionShown, FirstCharacterTheCodePageCannotHold)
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
        const QString text = Text(c.Text);
        EXPECT_EQ(FirstUnencodable(text, TCodePage::FromName(c.Set)), c.At) << c.Set << " " << Units(text);
    }
}

} // namespace
