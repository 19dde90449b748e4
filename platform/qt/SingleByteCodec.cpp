// The codec of a single-byte set: a byte a unit each way, through the tables of TCodePage.
#include "platform/Memory.h"
#include "platform/qt/Codec_p.h"

#include <cstdint>

namespace codec {

namespace {

// Each byte yields exactly one unit, so the result is sized once and needs no trimming. The bytes
// are read as unsigned, which keeps the table index within 0 to 255.
QString DecodeSingleByte(std::string_view bytes, const TCodePage& cp)
{
    const TCodePage::TByteTables& tables = *cp.ByteTables();
    const unsigned char* p = Bytes(bytes);
    QString result(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    char16_t* out = Units(result);
    AdviseHugePages(out, bytes.size() * sizeof(char16_t));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = tables.Decode[p[i]];
    return result;
}

std::string EncodeSingleByte(QStringView text, const TCodePage& cp)
{
    const TCodePage::TByteTables& tables = *cp.ByteTables();
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    std::string result = BigString(n);
    char* out = result.data();
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        // Held in 16 bits so that NoByte stays distinct from every real byte value, 0 included.
        const std::uint16_t b = tables.Encode[c];
        if (b != TCodePage::TByteTables::NoByte) {
            *out++ = static_cast<char>(b);
        } else {
            // The low half is skipped so that a pair gives one '?', not two; a high surrogate at
            // the end of the text gives its own.
            if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1]))
                ++i;
            *out++ = '?';
        }
    }
    // Pairs shrink the output: a letter with a byte and then a pair are three units but two bytes.
    result.resize(static_cast<std::size_t>(out - result.data()));
    return result;
}

QString FitToSingleByte(QStringView text, const TCodePage& cp)
{
    const TCodePage::TByteTables& tables = *cp.ByteTables();
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    QString result(text.size(), Qt::Uninitialized);
    char16_t* out = Units(result);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        // Surrogates are tested before the table, so an escape that EncodeSingleByte would turn
        // back into its byte becomes '?' here.
        if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            *out++ = u'?';
            ++i;
        } else if (IsSurrogate(c) || tables.Encode[c] == TCodePage::TByteTables::NoByte) {
            *out++ = u'?';
        } else {
            *out++ = c;
        }
    }
    Trim(result, out);
    return result;
}

// The range test must precede the lookup, as Encode is indexed by a 16-bit unit.
qsizetype FirstUnencodableInSingleByte(QStringView text, const TCodePage& cp)
{
    const TCodePage::TByteTables& tables = *cp.ByteTables();
    // A code point beyond the basic plane has no byte.
    return FirstUnheld(
        text, [&](char32_t c) { return c <= 0xFFFF && tables.Encode[c] != TCodePage::TByteTables::NoByte; });
}

} // namespace

// CodecOf picks this only when IsSingleByte() holds; the functions dereference ByteTables()
// unchecked.
constinit const TCodec SingleByte = {DecodeSingleByte, EncodeSingleByte, FitToSingleByte,
                                     FirstUnencodableInSingleByte};

} // namespace codec
