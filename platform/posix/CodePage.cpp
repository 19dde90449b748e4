// The character sets on Linux: the set of the user's locale (LC_CTYPE; the C and POSIX locales count as
// UTF-8) and the characters of a set as iconv decodes them.
#include "platform/Charset_p.h"
#include "platform/SysUtils.h"
#include "platform/posix/Iconv_p.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <iconv.h>
#include <langinfo.h>
#include <mutex>
#include <string>

namespace {

enum class TStep : std::uint8_t { Complete, Incomplete, Invalid };

// Decodes bytes from the initial state, flushing at the end.
TStep DecodeAll(const TIconv& cd, std::string_view bytes, std::u32string& out)
{
    out.clear();
    iconv(cd.Get(), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(bytes.data()); // iconv never writes through its input
    std::size_t inLeft = bytes.size();
    char32_t buf[32];
    auto take = [&](char* o) {
        out.append(buf, static_cast<std::size_t>(o - reinterpret_cast<char*>(buf)) / 4);
    };
    while (inLeft > 0) {
        char* o = reinterpret_cast<char*>(buf);
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd.Get(), &in, &inLeft, &o, &oLeft);
        int err = errno;
        take(o);
        if (r == static_cast<std::size_t>(-1) && err != E2BIG)
            return err == EINVAL ? TStep::Incomplete : TStep::Invalid;
    }
    for (;;) {
        char* o = reinterpret_cast<char*>(buf);
        std::size_t oLeft = sizeof buf;
        std::size_t r = iconv(cd.Get(), nullptr, nullptr, &o, &oLeft);
        int err = errno;
        take(o);
        if (r != static_cast<std::size_t>(-1))
            break;
        if (err != E2BIG)
            return TStep::Invalid;
    }
    return TStep::Complete;
}

// Encodes one code point from the initial state; empty when the set has no bytes for it.
std::string EncodeOne(const TIconv& cd, char32_t c)
{
    char buf[32];
    int error = 0;
    const std::size_t written =
        cd.Step(reinterpret_cast<const char*>(&c), sizeof c, buf, sizeof buf, true, error).second;
    if (error != 0)
        return {};
    return {buf, written};
}

// A multi-byte set: what the decoder makes of each byte alone and, after a byte it finds incomplete, of
// each two-byte start, so that only longer characters need the decoder itself (used under Lock).
class TIconvWalker final : public backend::TCharWalker {
public:
    TIconvWalker(std::unique_ptr<TIconv> decoder, const std::array<TStep, 256>& leadSteps,
                 bool asciiCompatible);

    std::size_t CharLength(std::string_view text, std::size_t pos) const override;
    bool LineBreaksAreBytes() const;

private:
    std::unique_ptr<TIconv> FDecoder;
    std::array<TStep, 256> FLeadSteps;
    std::array<std::unique_ptr<std::array<TStep, 256>>, 256> FPairSteps;
    bool FAsciiCompatible;
    mutable std::mutex FLock;
};

TIconvWalker::TIconvWalker(std::unique_ptr<TIconv> decoder, const std::array<TStep, 256>& leadSteps,
                           bool asciiCompatible)
    : FDecoder(std::move(decoder)), FLeadSteps(leadSteps), FAsciiCompatible(asciiCompatible)
{
    std::u32string scratch;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (FLeadSteps[lead] != TStep::Incomplete)
            continue;
        FPairSteps[lead] = std::make_unique<std::array<TStep, 256>>();
        char pair[2] = {static_cast<char>(lead), 0};
        for (unsigned second = 0; second < 256; ++second) {
            pair[1] = static_cast<char>(second);
            (*FPairSteps[lead])[second] = DecodeAll(*FDecoder, std::string_view(pair, 2), scratch);
        }
    }
}

bool TIconvWalker::LineBreaksAreBytes() const
{
    // Byte 10 or 13 inside a character would have to follow a lead byte; try it as the second and third
    // byte of every character that has one. Some decoders call a short sequence incomplete before they
    // look at its bytes, so an incomplete probe is padded to four bytes once more.
    if (!FAsciiCompatible)
        return false;
    std::u32string scratch;
    auto breakFits = [&](const std::string& prefix) {
        for (char br : {'\n', '\r'}) {
            std::string probe = prefix + br;
            TStep step = DecodeAll(*FDecoder, probe, scratch);
            if (step == TStep::Complete)
                return true;
            if (step != TStep::Incomplete)
                continue;
            for (char fill : {'\x30', '\x40', '\x81', '\xA1'}) {
                std::string padded = probe;
                padded.resize(std::max<std::size_t>(probe.size() + 1, 4), fill);
                if (DecodeAll(*FDecoder, padded, scratch) != TStep::Invalid)
                    return true;
            }
        }
        return false;
    };
    for (unsigned lead = 0x80; lead < 256; ++lead) {
        if (FLeadSteps[lead] != TStep::Incomplete)
            continue;
        std::string prefix(1, static_cast<char>(lead));
        if (breakFits(prefix))
            return false;
        for (unsigned second = 0; second < 256; ++second) {
            prefix.resize(1);
            prefix += static_cast<char>(second);
            if ((*FPairSteps[lead])[second] == TStep::Incomplete && breakFits(prefix))
                return false;
        }
    }
    return true;
}

std::size_t TIconvWalker::CharLength(std::string_view text, std::size_t pos) const
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t left = text.size() - pos;
    if ((FAsciiCompatible && lead < 0x80) || FLeadSteps[lead] != TStep::Incomplete || left < 2)
        return 1;
    const TStep pair = (*FPairSteps[lead])[static_cast<unsigned char>(text[pos + 1])];
    if (pair != TStep::Incomplete)
        return pair == TStep::Complete ? 2 : 1;
    std::lock_guard guard(FLock);
    std::u32string scratch;
    const std::size_t longest = std::min(MaxCharBytes, left);
    for (std::size_t n = 3; n <= longest; ++n) {
        TStep step = DecodeAll(*FDecoder, text.substr(pos, n), scratch);
        if (step == TStep::Complete)
            return n;
        if (step == TStep::Invalid)
            break;
    }
    return 1;
}

} // namespace

namespace backend {

std::string SystemCharsetName()
{
    // Read without changing the process's locale, so it is right whether or not setlocale has run yet.
    locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (loc == nullptr)
        return "UTF-8"; // setlocale would fail too and leave the C locale in force
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (name.empty() || name == "ANSI_X3.4-1968")
        return "UTF-8";
    return name;
}

TCharset OpenCharset(const std::string& name)
{
    auto decoder = std::make_unique<TIconv>(Utf32Name, name);
    const TIconv encoder(name, Utf32Name);

    std::array<std::u32string, 256> chars;
    std::array<TStep, 256> leadSteps{};
    bool single = true;
    for (unsigned b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        leadSteps[b] = DecodeAll(*decoder, std::string_view(&byte, 1), chars[b]);
        single = single && leadSteps[b] != TStep::Incomplete;
    }

    TCharset set;
    if (single) {
        auto& own = set.ByteChars.emplace();
        for (unsigned b = 0; b < 256; ++b) {
            const bool one = leadSteps[b] == TStep::Complete && chars[b].size() == 1;
            own[b] = one && EncodeOne(encoder, chars[b][0]) == std::string(1, static_cast<char>(b))
                         ? chars[b][0]
                         : TCharset::NoChar;
        }
        return set;
    }
    bool asciiCompatible = true;
    for (unsigned b = 1; b < 0x80 && asciiCompatible; ++b)
        asciiCompatible = leadSteps[b] == TStep::Complete && chars[b] == std::u32string(1, char32_t(b));
    auto walker = std::make_unique<TIconvWalker>(std::move(decoder), leadSteps, asciiCompatible);
    set.LineBreaksAreBytes = walker->LineBreaksAreBytes();
    set.Walker = std::move(walker);
    return set;
}

} // namespace backend
