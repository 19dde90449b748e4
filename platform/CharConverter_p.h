#pragma once
// Private to the platform: one character at a time between a multi-byte character set and code points,
// for the Qt backend's multi-byte codec. posix/ defines it over iconv, which stays there; Linux only.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class TCharConverter {
public:
    // Most code points one character of a set decodes to.
    static constexpr std::size_t MaxPoints = 4;

    // Throws Exception "Unknown character set: <name>" when the system has no set of that name.
    explicit TCharConverter(const std::string& charset);
    ~TCharConverter();
    TCharConverter(const TCharConverter&) = delete;
    TCharConverter& operator=(const TCharConverter&) = delete;

    // Bytes 1..0x7F each decode to the code point of the same value.
    bool AsciiCompatible() const;
    // The bytes of c, empty when the set cannot hold it or they would read back as something else.
    std::string Encode(char32_t c) const;
    // The character that bytes (non-empty) start with: the bytes it takes, 0 when it does not decode, and
    // its code points in points[0..count).
    std::size_t Decode(std::string_view bytes, char32_t (&points)[MaxPoints], std::size_t& count) const;

private:
    struct TData;
    std::unique_ptr<TData> FData;
};
