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

std::size_t NormalizedLength(std::string_view text, const TCodePage& cp)
{
    std::size_t lone = 0;
    if (cp.LineBreaksAreBytes()) {
        const char* const end = text.data() + text.size();
        for (const char* p = FindBreak(text.data(), end); p != end; p = FindBreak(p, end)) {
            const std::size_t length = BreakLength(p, end);
            lone += 2 - length;
            p += length;
        }
    } else {
        WalkCharacters(
            text, cp, [&](std::size_t length) { lone += 2 - length; }, [](std::size_t, std::size_t) {});
    }
    return text.size() + lone;
}

// Writes the normalised text to out, which holds NormalizedLength bytes.
void NormalizeInto(std::string_view text, const TCodePage& cp, char* out)
{
    if (text.empty())
        return;
    if (cp.LineBreaksAreBytes()) {
        const char* p = text.data();
        const char* const end = p + text.size();
        for (;;) {
            const char* q = FindBreak(p, end);
            std::memcpy(out, p, static_cast<std::size_t>(q - p));
            out += q - p;
            if (q == end)
                return;
            out[0] = '\r';
            out[1] = '\n';
            out += 2;
            p = q + BreakLength(q, end);
        }
    }
    WalkCharacters(
        text, cp,
        [&](std::size_t) {
            out[0] = '\r';
            out[1] = '\n';
            out += 2;
        },
        [&](std::size_t pos, std::size_t length) {
            std::memcpy(out, text.data() + pos, length);
            out += length;
        });
}

// Normalises in place of the given string; its buffer is released as soon as the copy exists.
void Normalize(std::string& text, const TCodePage& cp)
{
    const std::size_t length = NormalizedLength(text, cp);
    if (length == text.size())
        return;
    std::string normalized(length, '\0');
    NormalizeInto(text, cp, normalized.data());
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
    std::string normalized(length, '\0');
    NormalizeInto(text, cp, normalized.data());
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
    if (text == memo->GetText())
        return;
    if (!memo->SetTextBuf(text))
        ThrowTooLong();
}

void SaveTextFile(TMemo* memo, std::string_view fileName)
{
    TSafeSave file(fileName);
    file.Write(memo->GetText());
    file.Commit();
}
