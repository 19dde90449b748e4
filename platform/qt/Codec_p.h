#pragma once
// Private to the Qt backend: the table of codecs behind TextConversion_p.h. Each kind of code page has
// one codec, a row of the seam's operations defined in a file of its own; TextConversion.cpp picks a
// page's row, and nothing else tells the kinds apart. Below the rows, what the codecs share.

#include "platform/CodePage.h"
#include "platform/Unicode_p.h"

#include <cstddef>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

namespace codec {

// The operations of one kind of code page, as TextConversion_p.h states them for DecodeAnsi, EncodeAnsi,
// FitToCodePage and FirstUnencodable; cp is a page of the codec's kind.
struct TCodec {
    QString (*Decode)(std::string_view bytes, const TCodePage& cp);
    std::string (*Encode)(QStringView text, const TCodePage& cp);
    QString (*Fit)(QStringView text, const TCodePage& cp);
    qsizetype (*FirstUnencodable)(QStringView text, const TCodePage& cp);
};

extern const TCodec Utf8;       // Utf8Codec.cpp: its own decoder and encoder, the common case
extern const TCodec SingleByte; // SingleByteCodec.cpp: the tables of TCodePage
extern const TCodec MultiByte;  // MultiByteCodec.cpp: the converter of posix/, one character at a time

// ---- What the codecs share: the escapes of bytes that do not decode, and UTF-16 units

inline constexpr char16_t EscapeBase = 0xDC00;

inline bool IsEscape(char32_t c)
{
    return c >= EscapeBase && c <= EscapeBase + 0xFF;
}

inline char16_t Escape(unsigned char b)
{
    return static_cast<char16_t>(EscapeBase + b);
}

inline char32_t PairValue(char16_t high, char16_t low)
{
    return 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
}

inline const unsigned char* Bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}
inline char16_t* Units(QString& s)
{
    return reinterpret_cast<char16_t*>(s.data());
}

// Writes the UTF-16 units of c at out; returns the end.
inline char16_t* PutPoint(char16_t* out, char32_t c)
{
    if (c >= 0x10000) {
        *out++ = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
        *out++ = static_cast<char16_t>(c);
    }
    return out;
}

// A string allocated for the worst case gives back what it does not need once that is much.
inline void Trim(QString& s, char16_t* end)
{
    qsizetype used = end - Units(s);
    qsizetype allocated = s.size();
    s.resize(used);
    if (used < allocated - allocated / 4)
        s.squeeze();
}

// Calls takePoint for each code point of text and takeOther for each lone surrogate.
template <class TakePoint, class TakeOther>
void ForEachPoint(QStringView text, TakePoint takePoint, TakeOther takeOther)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
            takePoint(PairValue(s[i], s[i + 1]));
            ++i;
        } else if (IsSurrogate(s[i])) {
            takeOther(s[i]);
        } else {
            takePoint(char32_t(s[i]));
        }
    }
}

// The index of the first lone surrogate or of the first code point that held refuses; -1 when there is
// none.
template <class Held> qsizetype FirstUnheld(QStringView text, Held held)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool pair = IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]);
        if (!pair && IsSurrogate(s[i]))
            return static_cast<qsizetype>(i);
        if (!held(pair ? PairValue(s[i], s[i + 1]) : char32_t(s[i])))
            return static_cast<qsizetype>(i);
        if (pair)
            ++i;
    }
    return -1;
}

} // namespace codec
