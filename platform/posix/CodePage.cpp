#include "platform/CodePage.h"

#include "platform/CodePageRules_p.h"
#include "platform/Iconv_p.h"
#include "platform/SysUtils.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <iconv.h>
#include <langinfo.h>
#include <map>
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

// The character set of the environment's locale, read without changing the process's locale.
std::string LocaleCharset()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", nullptr);
    if (loc == nullptr)
        return "UTF-8"; // setlocale would fail too and leave the C locale in force
    std::string name = nl_langinfo_l(CODESET, loc);
    freelocale(loc);
    if (name.empty() || name == "ANSI_X3.4-1968")
        return "UTF-8";
    return name;
}

enum class TCodePageKind { Utf8, SingleByte, MultiByte };

} // namespace

struct TCodePage::TData {
    std::string Name;
    TCodePageKind Kind = TCodePageKind::Utf8;
    bool AsciiCompatible = true;
    bool LineBreaksAreBytes = true;
    std::unique_ptr<TByteTables> Tables;
    // Multi-byte sets: what the decoder makes of each byte alone and, after a byte it finds incomplete,
    // of each two-byte start, so that only longer characters need the decoder itself (used under Lock).
    std::array<TStep, 256> LeadSteps{};
    std::array<std::unique_ptr<std::array<TStep, 256>>, 256> PairSteps;
    std::unique_ptr<TIconv> Decoder;
    mutable std::mutex Lock;

    explicit TData(std::string name);
    std::size_t MultiByteLength(std::string_view text, std::size_t pos) const;
};

TCodePage::TData::TData(std::string name) : Name(std::move(name))
{
    if (Name == "UTF-8")
        return;
    auto decoder = std::make_unique<TIconv>(Utf32Name, Name);
    TIconv encoder(Name, Utf32Name);

    std::array<std::u32string, 256> chars;
    bool single = true;
    for (unsigned b = 0; b < 256; ++b) {
        char byte = static_cast<char>(b);
        LeadSteps[b] = DecodeAll(*decoder, std::string_view(&byte, 1), chars[b]);
        single = single && LeadSteps[b] != TStep::Incomplete;
    }
    for (unsigned b = 1; b < 0x80 && AsciiCompatible; ++b)
        AsciiCompatible = LeadSteps[b] == TStep::Complete && chars[b] == std::u32string(1, char32_t(b));

    if (single) {
        Kind = TCodePageKind::SingleByte;
        Tables = std::make_unique<TByteTables>();
        Tables->Encode.fill(TByteTables::NoByte);
        for (unsigned b = 0; b < 256; ++b) {
            char32_t c = chars[b].size() == 1 ? chars[b][0] : 0xFFFFFFFF;
            // A byte keeps its character only where that character gives the byte back, so the table
            // stays one to one.
            bool own = LeadSteps[b] == TStep::Complete && c <= 0xFFFF && !IsSurrogate(c) &&
                       !IsDocumentBreak(c) && Tables->Encode[c] == TByteTables::NoByte &&
                       EncodeOne(encoder, c) == std::string(1, static_cast<char>(b));
            Tables->Decode[b] = static_cast<char16_t>(own ? c : 0xDC00 + b);
            if (own)
                Tables->Encode[c] = static_cast<std::uint16_t>(b);
        }
        for (unsigned b = 0; b < 256; ++b)
            Tables->Encode[0xDC00 + b] = static_cast<std::uint16_t>(b);
        return;
    }

    Kind = TCodePageKind::MultiByte;
    std::u32string scratch;
    for (unsigned lead = 0; lead < 256; ++lead) {
        if (LeadSteps[lead] != TStep::Incomplete)
            continue;
        PairSteps[lead] = std::make_unique<std::array<TStep, 256>>();
        char pair[2] = {static_cast<char>(lead), 0};
        for (unsigned second = 0; second < 256; ++second) {
            pair[1] = static_cast<char>(second);
            (*PairSteps[lead])[second] = DecodeAll(*decoder, std::string_view(pair, 2), scratch);
        }
    }

    // Byte 10 or 13 inside a character would have to follow a lead byte; try it as the second and third
    // byte of every character that has one. Some decoders call a short sequence incomplete before they
    // look at its bytes, so an incomplete probe is padded to four bytes once more.
    LineBreaksAreBytes = AsciiCompatible;
    auto breakFits = [&](const std::string& prefix) {
        for (char br : {'\n', '\r'}) {
            std::string probe = prefix + br;
            TStep step = DecodeAll(*decoder, probe, scratch);
            if (step == TStep::Complete)
                return true;
            if (step != TStep::Incomplete)
                continue;
            for (char fill : {'\x30', '\x40', '\x81', '\xA1'}) {
                std::string padded = probe;
                padded.resize(std::max<std::size_t>(probe.size() + 1, 4), fill);
                if (DecodeAll(*decoder, padded, scratch) != TStep::Invalid)
                    return true;
            }
        }
        return false;
    };
    for (unsigned lead = 0x80; lead < 256 && LineBreaksAreBytes; ++lead) {
        if (LeadSteps[lead] != TStep::Incomplete)
            continue;
        std::string prefix(1, static_cast<char>(lead));
        if (breakFits(prefix)) {
            LineBreaksAreBytes = false;
            break;
        }
        for (unsigned second = 0; second < 256 && LineBreaksAreBytes; ++second) {
            prefix.resize(1);
            prefix += static_cast<char>(second);
            if ((*PairSteps[lead])[second] == TStep::Incomplete && breakFits(prefix))
                LineBreaksAreBytes = false;
        }
    }
    Decoder = std::move(decoder);
}

std::size_t TCodePage::TData::MultiByteLength(std::string_view text, std::size_t pos) const
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t left = text.size() - pos;
    if ((AsciiCompatible && lead < 0x80) || LeadSteps[lead] != TStep::Incomplete || left < 2)
        return 1;
    const TStep pair = (*PairSteps[lead])[static_cast<unsigned char>(text[pos + 1])];
    if (pair != TStep::Incomplete)
        return pair == TStep::Complete ? 2 : 1;
    std::lock_guard guard(Lock);
    std::u32string scratch;
    const std::size_t longest = std::min(MaxCharBytes, left);
    for (std::size_t n = 3; n <= longest; ++n) {
        TStep step = DecodeAll(*Decoder, text.substr(pos, n), scratch);
        if (step == TStep::Complete)
            return n;
        if (step == TStep::Invalid)
            break;
    }
    return 1;
}

const TCodePage& TCodePage::System()
{
    static const TCodePage systemCodePage = [] {
        try {
            return FromName(LocaleCharset());
        } catch (const Exception&) {
            return FromName("UTF-8");
        }
    }();
    return systemCodePage;
}

TCodePage TCodePage::FromName(std::string_view charset)
{
    if (charset.empty())
        throw Exception("Unknown character set: (empty name)");
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const TData>, std::less<>> known;
    std::string name = CanonicalName(charset);
    std::lock_guard guard(lock);
    auto it = known.find(name);
    if (it == known.end())
        it = known.emplace(name, std::make_shared<const TData>(name)).first;
    return TCodePage(it->second);
}

const std::string& TCodePage::Name() const
{
    return FData->Name;
}

bool TCodePage::IsUtf8() const
{
    return FData->Kind == TCodePageKind::Utf8;
}

bool TCodePage::IsSingleByte() const
{
    return FData->Kind == TCodePageKind::SingleByte;
}

bool TCodePage::LineBreaksAreBytes() const
{
    return FData->LineBreaksAreBytes;
}

const TCodePage::TByteTables* TCodePage::ByteTables() const
{
    return FData->Tables.get();
}

std::size_t TCodePage::CharLength(std::string_view text, std::size_t pos) const
{
    if (pos >= text.size())
        return 1;
    switch (FData->Kind) {
    case TCodePageKind::Utf8: {
        std::size_t n =
            Utf8SequenceLength(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos);
        return n == 0 ? 1 : n;
    }
    case TCodePageKind::SingleByte:
        return 1;
    case TCodePageKind::MultiByte:
        break;
    }
    return FData->MultiByteLength(text, pos);
}

std::size_t TCodePage::LastCharStart(std::string_view text) const
{
    std::size_t last = text.empty() ? 0 : text.size() - 1;
    switch (FData->Kind) {
    case TCodePageKind::Utf8: {
        // Walking forward always lands on the last byte that is no continuation byte; a sequence that
        // starts there and ends at the end is the last character.
        std::size_t start = last;
        while (start > 0 && last - start < 3 && IsUtf8Continuation(static_cast<unsigned char>(text[start])))
            --start;
        return CharLength(text, start) == text.size() - start ? start : last;
    }
    case TCodePageKind::SingleByte:
        return last;
    case TCodePageKind::MultiByte:
        break;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t n = FData->MultiByteLength(text, pos);
        if (pos + n >= text.size())
            return pos;
        pos += n;
    }
}
