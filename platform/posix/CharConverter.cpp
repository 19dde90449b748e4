// One character of a multi-byte set to code points and back, through a pair of iconv descriptors.
#include "platform/CharConverter_p.h"
#include "platform/posix/Iconv_p.h"

#include <algorithm>
#include <cerrno>

// Keeps two iconv descriptors, one from the charset to code points and one back, and converts
// single characters with them. The constructor decodes the bytes 1 to 127 once and stores whether
// each came out as itself. Encoding uses both descriptors, since its result is decoded again as a
// check.
struct TCharConverter::TData {
    TIconv Decoder;
    TIconv Encoder;
    bool Ascii = false;

    explicit TData(const std::string& charset) : Decoder(Utf32Name, charset), Encoder(charset, Utf32Name) {}
};

TCharConverter::TCharConverter(const std::string& charset) : FData(std::make_unique<TData>(charset))
{
    char ascii[0x7F];
    for (unsigned b = 1; b < 0x80; ++b)
        ascii[b - 1] = static_cast<char>(b);
    char32_t decoded[0x7F];
    int error = 0;
    auto [used, written] = FData->Decoder.Step(ascii, sizeof ascii, reinterpret_cast<char*>(decoded),
                                               sizeof decoded, true, error);
    // All 127 bytes must be used and give 508 bytes of output before the values are compared;
    // after a shorter result part of decoded would be unset.
    bool same = error == 0 && used == sizeof ascii && written == sizeof decoded;
    for (unsigned b = 1; b < 0x80 && same; ++b)
        same = decoded[b - 1] == b;
    FData->Ascii = same;
}

TCharConverter::~TCharConverter() = default;

bool TCharConverter::AsciiCompatible() const
{
    return FData->Ascii;
}

std::string TCharConverter::Encode(char32_t c) const
{
    char buf[32];
    int error = 0;
    auto [used, written] =
        FData->Encoder.Step(reinterpret_cast<const char*>(&c), sizeof c, buf, sizeof buf, true, error);
    if (error != 0 || used != sizeof c || written == 0)
        return {};
    char32_t back[MaxPoints];
    auto [backUsed, backWritten] =
        FData->Decoder.Step(buf, written, reinterpret_cast<char*>(back), sizeof back, true, error);
    // Only bytes that decode to exactly c again are returned, so a substitute chosen by the
    // encoder counts as no encoding.
    if (error != 0 || backUsed != written || backWritten != sizeof c || back[0] != c)
        return {};
    return {buf, written};
}

std::size_t TCharConverter::Decode(std::string_view bytes, char32_t (&points)[MaxPoints],
                                   std::size_t& count) const
{
    // The output holds one code point at first, so iconv stops after the first character.
    const std::size_t window = std::min(bytes.size(), 2 * MaxCharBytes);
    for (std::size_t room = 1; room <= MaxPoints; ++room) {
        int error = 0;
        auto [used, written] = FData->Decoder.Step(bytes.data(), window, reinterpret_cast<char*>(points),
                                                   room * sizeof(char32_t), window == bytes.size(), error);
        count = written / sizeof(char32_t);
        // Output counts before the error: when more characters follow, E2BIG is reported although
        // the first one came through.
        if (count > 0)
            return used;
        // E2BIG without output means the character needs more code points than room allows, so the
        // next round offers one more.
        if (error != E2BIG)
            return 0;
    }
    return 0;
}
