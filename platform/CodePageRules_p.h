#pragma once
// Private to the platform: the rules of characters and charset names that every code page service
// shares, whatever the system behind it.

#include <cstddef>
#include <string>
#include <string_view>

inline bool IsSurrogate(char32_t c)
{
    return c >= 0xD800 && c <= 0xDFFF;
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
    unsigned char b0 = p[0];
    if (b0 < 0x80)
        return 1;
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && IsUtf8Continuation(p[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
        return left >= 3 && p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
        return left >= 4 && p[1] >= lo && p[1] <= hi && IsUtf8Continuation(p[2]) && IsUtf8Continuation(p[3])
                   ? 4
                   : 0;
    }
    return 0;
}

inline std::string CanonicalName(std::string_view charset)
{
    std::string name(charset);
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<char>(ch - 'a' + 'A');
    if (name == "UTF8")
        return "UTF-8";
    if (name == "IBM866")
        return "CP866";
    if (name == "KOI8R" || name == "KOI8U")
        return name.insert(4, "-");
    if (name.starts_with("WINDOWS-"))
        return "CP" + name.substr(8);
    if (name.starts_with("ISO8859-") || name.starts_with("ISO_8859-"))
        return "ISO-8859-" + name.substr(name.find('-') + 1);
    return name;
}
