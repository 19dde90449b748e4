#pragma once
// Private to the Linux build: the iconv descriptor behind the character sets and their conversions.

#include "platform/SysUtils.h"

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <string>
#include <utility>

// The other side of every conversion: code points in native byte order.
inline constexpr const char* Utf32Name = std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE";
// Longest character of any multi-byte set iconv offers (UTF-8 aside).
inline constexpr std::size_t MaxCharBytes = 8;

// An iconv descriptor that closes itself.
class TIconv {
public:
    // Throws Exception naming the set (the side that is not UTF-32) when iconv does not know it.
    TIconv(const std::string& to, const std::string& from) : FCd(iconv_open(to.c_str(), from.c_str()))
    {
        // Failure is (iconv_t)-1; compared as an integer so that no pointer is made from one.
        if (reinterpret_cast<std::intptr_t>(FCd) == -1)
            throw Exception("Unknown character set: " + (to == Utf32Name ? from : to));
    }
    ~TIconv() { iconv_close(FCd); }
    TIconv(const TIconv&) = delete;
    TIconv& operator=(const TIconv&) = delete;

    iconv_t Get() const { return FCd; }

    // Converts from the initial state as far as it goes; the output is limited to outSize bytes.
    // Returns the input bytes consumed and output bytes written; error is 0, or errno when it stopped
    // early.
    std::pair<std::size_t, std::size_t> Step(const char* in, std::size_t inSize, char* out,
                                             std::size_t outSize, bool flush, int& error) const
    {
        iconv(FCd, nullptr, nullptr, nullptr, nullptr);
        char* inPos = const_cast<char*>(in); // iconv never writes through its input
        std::size_t inLeft = inSize;
        char* outPos = out;
        std::size_t outLeft = outSize;
        constexpr auto failed = static_cast<std::size_t>(-1);
        error = 0;
        if (iconv(FCd, &inPos, &inLeft, &outPos, &outLeft) == failed ||
            (flush && iconv(FCd, nullptr, nullptr, &outPos, &outLeft) == failed))
            error = errno;
        return {inSize - inLeft, outSize - outLeft};
    }

private:
    iconv_t FCd;
};
