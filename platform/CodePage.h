#pragma once
// The system's code page: the character set in which the system takes 8-bit text (the character set of
// the user's locale, or the system's ANSI code page). Texts of the program are byte strings in it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

class TCodePage {
public:
    // Fixed at first use. Read without changing the process's settings, so it is the same whether or not
    // the program has set its locale yet; UTF-8 where the system's set is unknown.
    static const TCodePage& System();
    // A character set by name ("UTF-8", "CP1251", "windows-1251", "KOI8-R", ...); throws Exception for one
    // the system does not know.
    static TCodePage FromName(std::string_view charset);

    // The set's name in the one spelling FromName gives all of its aliases ("CP1251").
    const std::string& Name() const;
    bool IsUtf8() const;
    bool IsSingleByte() const;
    // Length in bytes (>= 1) of the character that starts at text[pos], pos < text.size(). A valid UTF-8
    // multi-byte sequence is one character, another multi-byte set's character is what its decoder
    // takes, a single-byte set's is 1; an invalid or truncated sequence counts as one byte.
    std::size_t CharLength(std::string_view text, std::size_t pos) const;
    // Offset of the first byte of the last character of text (text non-empty).
    std::size_t LastCharStart(std::string_view text) const;
    // True when no multi-byte character can contain byte 10 or 13, so line breaks can be found bytewise.
    bool LineBreaksAreBytes() const;

    // Conversion tables of a single-byte set, for the platform's text conversion. Decode gives each
    // byte's UTF-16 unit, or the escape U+DC00 + byte where the byte has no character of its own (so no
    // two bytes share a unit); Encode gives each unit's byte, escapes included, or NoByte.
    struct TByteTables {
        static constexpr std::uint16_t NoByte = 0x100;
        std::array<char16_t, 256> Decode;
        std::array<std::uint16_t, 0x10000> Encode;
    };
    // Null unless IsSingleByte().
    const TByteTables* ByteTables() const;

private:
    struct TData;
    explicit TCodePage(std::shared_ptr<const TData> data) : FData(std::move(data)) {}

    std::shared_ptr<const TData> FData;
};
