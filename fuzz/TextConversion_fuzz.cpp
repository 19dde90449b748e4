// The seam between code-page bytes and the edit area's text: every byte string without NUL decodes and
// encodes back to itself, and text made fit for a code page survives the same trip. The first byte
// picks the code page.
#include "FuzzCheck.h"
#include "platform/qt/TextConversion_p.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include <QString>

namespace {

const TCodePage& PickCodePage(std::uint8_t selector)
{
    // The sets the program is tested under, and one that goes through iconv character by character.
    static const TCodePage pages[] = {TCodePage::FromName("UTF-8"), TCodePage::FromName("CP1251"),
                                      TCodePage::FromName("KOI8-R"), TCodePage::FromName("SHIFT_JIS")};
    return pages[selector % std::size(pages)];
}

bool IsDocumentBreak(QChar c)
{
    return c == QChar(0x2029) || c == QChar(0xFDD0) || c == QChar(0xFDD1);
}

bool HasLoneSurrogate(const QString& s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
        else if (s[i].isSurrogate())
            return true;
    }
    return false;
}

void CheckBytesRoundTrip(std::string bytes, const TCodePage& cp)
{
    bytes.erase(std::remove(bytes.begin(), bytes.end(), '\0'), bytes.end());
    const QString text = DecodeAnsi(bytes, cp);
    FuzzCheck(std::none_of(text.begin(), text.end(), IsDocumentBreak),
              "decoded text holds no document break");
    FuzzCheck(text.count(QLatin1Char('\r')) == std::count(bytes.begin(), bytes.end(), '\r') &&
                  text.count(QLatin1Char('\n')) == std::count(bytes.begin(), bytes.end(), '\n'),
              "CR and LF decode to themselves");
    FuzzCheck(EncodeAnsi(text, cp) == bytes, "decode then encode gives the bytes back");
}

// The input read as UTF-16 units, lone surrogates and all; NUL is never typed or pasted.
QString TextOf(const std::uint8_t* data, std::size_t size)
{
    QString text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit != 0)
            text += QChar(unit);
    }
    return text;
}

void CheckFitted(const QString& text, const TCodePage& cp)
{
    const QString fitted = FitToCodePage(text, cp);
    FuzzCheck(!HasLoneSurrogate(fitted), "fitted text holds no lone surrogate");
    FuzzCheck(std::none_of(fitted.begin(), fitted.end(), IsDocumentBreak),
              "fitted text holds no document break");
    FuzzCheck(FitToCodePage(fitted, cp) == fitted, "fitting is idempotent");
    FuzzCheck(DecodeAnsi(EncodeAnsi(fitted, cp), cp) == fitted, "fitted text encodes and decodes back");
    if (cp.IsUtf8()) {
        QString expected = text;
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (expected[i].isHighSurrogate() && i + 1 < expected.size() && expected[i + 1].isLowSurrogate())
                ++i;
            else if (expected[i].isSurrogate() || IsDocumentBreak(expected[i]))
                expected[i] = QLatin1Char('?');
        }
        FuzzCheck(fitted == expected, "UTF-8 keeps every character but lone surrogates and document breaks");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TCodePage& cp = PickCodePage(data[0]);
    CheckBytesRoundTrip(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), cp);
    CheckFitted(TextOf(data + 1, size - 1), cp);
    return 0;
}
