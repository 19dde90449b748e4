#include "textfile/TextFile.h"

#include "platform/Files.h"
#include "platform/SysUtils.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The bytes of the eight-byte word that are zero, as their high bits; exact for every byte.
std::uint64_t ZeroBytes(std::uint64_t v)
{
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Fu;
    return ~(((v & Low7) + Low7) | v | Low7);
}

// The first CR or LF in [p, end), or end: sixteen bytes a step where SSE2 is there, eight otherwise.
const char* FindBreak(const char* p, const char* end)
{
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
        if (mask != 0)
            return p + std::countr_zero(mask);
    }
#endif
    constexpr std::uint64_t Lf = 0x0A0A0A0A0A0A0A0Au;
    constexpr std::uint64_t Cr = 0x0D0D0D0D0D0D0D0Du;
    for (; end - p >= 8; p += 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        const std::uint64_t found = ZeroBytes(word ^ Lf) | ZeroBytes(word ^ Cr);
        if (found != 0) {
            const int bit = std::endian::native == std::endian::little ? std::countr_zero(found)
                                                                       : std::countl_zero(found);
            return p + bit / 8;
        }
    }
    while (p != end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

// Length of the break at p (a CR or LF): 2 for CR LF, else 1.
std::size_t BreakLength(const char* p, const char* end)
{
    return *p == '\r' && p + 1 != end && p[1] == '\n' ? 2 : 1;
}

// Walks the text as the code page's characters: onBreak(length) for each break, onRun(pos, length) for
// each stretch of other bytes.
template <class OnBreak, class OnRun>
void WalkCharacters(std::string_view text, const TCodePage& cp, OnBreak onBreak, OnRun onRun)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::size_t pos = 0;
    std::size_t run = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == '\r' || c == '\n') {
            if (run < pos)
                onRun(run, pos - run);
            const std::size_t length = BreakLength(begin + pos, end);
            onBreak(length);
            pos += length;
            run = pos;
        } else {
            const std::size_t length = cp.CharLength(text, pos);
            pos += length < text.size() - pos ? length : text.size() - pos;
        }
    }
    if (run < pos)
        onRun(run, pos - run);
}

#if defined(__SSE2__)
// Breaks that are not CR LF, where breaks are bytes: every CR and LF counts, less two for each CR LF.
// Byte counters of sixteen lanes, summed before one of them can overflow.
std::size_t LoneBreaks(const char* p, const char* end)
{
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    std::uint64_t breaks = 0;
    std::uint64_t pairs = 0;
    while (end - p > 16) {
        __m128i breakCount = zero;
        __m128i pairCount = zero;
        for (int k = 0; k < 255 && end - p > 16; ++k, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
            const __m128i isCr = _mm_cmpeq_epi8(v, cr);
            breakCount = _mm_sub_epi8(breakCount, _mm_or_si128(isCr, _mm_cmpeq_epi8(v, lf)));
            pairCount = _mm_sub_epi8(pairCount, _mm_and_si128(isCr, _mm_cmpeq_epi8(next, lf)));
        }
        const __m128i b = _mm_sad_epu8(breakCount, zero);
        const __m128i q = _mm_sad_epu8(pairCount, zero);
        breaks += static_cast<std::uint64_t>(_mm_cvtsi128_si64(b)) +
                  static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(b, b)));
        pairs += static_cast<std::uint64_t>(_mm_cvtsi128_si64(q)) +
                 static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(q, q)));
    }
    for (; p != end; ++p) {
        if (*p == '\r' || *p == '\n')
            ++breaks;
        if (*p == '\r' && p + 1 != end && p[1] == '\n')
            ++pairs;
    }
    return static_cast<std::size_t>(breaks - 2 * pairs);
}
#else
std::size_t LoneBreaks(const char* p, const char* end)
{
    std::size_t lone = 0;
    for (p = FindBreak(p, end); p != end; p = FindBreak(p, end)) {
        const std::size_t length = BreakLength(p, end);
        lone += 2 - length;
        p += length;
    }
    return lone;
}
#endif

std::size_t NormalizedLength(std::string_view text, const TCodePage& cp)
{
    std::size_t lone = 0;
    if (cp.LineBreaksAreBytes())
        lone = LoneBreaks(text.data(), text.data() + text.size());
    else
        WalkCharacters(
            text, cp, [&](std::size_t length) { lone += 2 - length; }, [](std::size_t, std::size_t) {});
    return text.size() + lone;
}

// The normalised text, NormalizedLength bytes, appended to out: its buffer is reserved, never
// zero-filled first.
void NormalizeInto(std::string_view text, const TCodePage& cp, std::size_t length, std::string& out)
{
    out.reserve(length);
    if (cp.LineBreaksAreBytes()) {
        const char* p = text.data();
        const char* const end = p + text.size();
        for (;;) {
            const char* q = FindBreak(p, end);
            out.append(p, static_cast<std::size_t>(q - p));
            if (q == end)
                return;
            out.append("\r\n", 2);
            p = q + BreakLength(q, end);
        }
    }
    WalkCharacters(
        text, cp, [&](std::size_t) { out.append("\r\n", 2); },
        [&](std::size_t pos, std::size_t runLength) { out.append(text.data() + pos, runLength); });
}

// Normalises in place of the given string; its buffer is released as soon as the copy exists.
void Normalize(std::string& text, const TCodePage& cp)
{
    const std::size_t length = NormalizedLength(text, cp);
    if (length == text.size())
        return;
    std::string normalized;
    NormalizeInto(text, cp, length, normalized);
    text = std::move(normalized);
}

// Painting back on and one repaint, however the load ends.
class TRedrawOff {
public:
    explicit TRedrawOff(TMemo* memo) : FMemo(memo) { FMemo->SetRedraw(false); }
    ~TRedrawOff()
    {
        FMemo->SetRedraw(true);
        FMemo->Repaint();
    }
    TRedrawOff(const TRedrawOff&) = delete;
    TRedrawOff& operator=(const TRedrawOff&) = delete;

private:
    TMemo* FMemo;
};

[[noreturn]] void ThrowTooLong()
{
    throw EInvalidOperation("Text exceeds memo capacity");
}

} // namespace

std::string NormalizeLineBreaks(std::string_view text, const TCodePage& cp)
{
    const std::size_t length = NormalizedLength(text, cp);
    if (length == text.size())
        return std::string(text);
    std::string normalized;
    NormalizeInto(text, cp, length, normalized);
    return normalized;
}

std::string NormalizeLineBreaks(std::string_view text)
{
    return NormalizeLineBreaks(text, TCodePage::System());
}

void LoadTextFile(TMemo* memo, std::string_view fileName)
{
    TFileReader file(fileName);
    TRedrawOff redrawOff(memo);
    // Checked before anything is read, so a huge (or sparse) file never takes its size in memory.
    if (file.Size() > memo->Capacity())
        ThrowTooLong();
    std::string text = file.ReadAll();
    Normalize(text, TCodePage::System());
    if (memo->HasText(text))
        return;
    if (!memo->TakeTextBuf(std::move(text)))
        ThrowTooLong();
}

void SaveTextFile(TMemo* memo, std::string_view fileName)
{
    TSafeSave file(fileName);
    file.Write(memo->GetText());
    file.Commit();
}
