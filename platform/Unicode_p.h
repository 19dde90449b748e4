#pragma once
// Private to the platform: the rules of Unicode that the code page, its conversions and the layout
// reader share. The one UTF-8 validator of the program is here.

#include <cstddef>
#include <string_view>

inline bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
}
inline bool IsHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool IsLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
// Characters the text document takes for a paragraph or frame break.
inline bool IsDocumentBreak(char32_t c)
{
    return c == 0x2029 || c == 0xFDD0 || c == 0xFDD1;
}

inline bool IsUtf8Continuation(unsigned char b)
{
    return (b & 0xC0) == 0x80;
}

// Length of the valid UTF-8 sequence at p (left >= 1 bytes), 0 when it is invalid or truncated.
// Overlong forms, encoded surrogates and code points above U+10FFFF are invalid.
inline std::size_t Utf8SequenceLength(const unsigned char* p, std::size_t left)
{
    const unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && IsUtf8Continuation(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) && IsUtf8Continuation(p[3])
                   ? 4
                   : 0;
    }
    return 0;
}

// The code point of the valid sequence of n = Utf8SequenceLength(p, ...) bytes at p.
inline char32_t Utf8SequenceValue(const unsigned char* p, std::size_t n)
{
    switch (n) {
    case 1:
        return p[0];
    case 2:
        return (char32_t(p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    case 3:
        return (char32_t(p[0] & 0x0Fu) << 12) | (char32_t(p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    default:
        return (char32_t(p[0] & 0x07u) << 18) | (char32_t(p[1] & 0x3Fu) << 12) |
               (char32_t(p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
    }
}

// Well-formed UTF-8 throughout.
inline bool IsValidUtf8(std::string_view s)
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = Utf8SequenceLength(p + i, s.size() - i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}
