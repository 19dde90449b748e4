// The codec of UTF-8, the common case: its own decoder, and an encoder that takes eight units a step
// (with SSSE3 where the processor has it) while none needs three bytes.
#include "platform/Memory.h"
#include "platform/qt/Codec_p.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace codec {

namespace {

QString DecodeUtf8(std::string_view bytes, const TCodePage& /*cp*/)
{
    const unsigned char* p = Bytes(bytes);
    const std::size_t n = bytes.size();
    QString result(static_cast<qsizetype>(n), Qt::Uninitialized); // never more units than bytes
    char16_t* out = Units(result);
    AdviseHugePages(out, n * sizeof(char16_t));
    std::size_t i = 0;
    while (i < n) {
        while (n - i >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080u) != 0)
                break;
            for (std::size_t k = 0; k < 8; ++k)
                out[k] = p[i + k];
            out += 8;
            i += 8;
        }
        // ASCII mixed with two-byte letters (Cyrillic, Greek, ...) without a branch on which is which.
        while (n - i >= 2) {
            const unsigned c0 = p[i];
            const unsigned c1 = p[i + 1];
            const unsigned two = static_cast<unsigned>(c0 - 0xC2u <= 0xDFu - 0xC2u) &
                                 static_cast<unsigned>((c1 & 0xC0u) == 0x80u);
            if ((static_cast<unsigned>(c0 < 0x80) | two) == 0)
                break;
            const unsigned value = ((c0 & 0x1Fu) << 6) | (c1 & 0x3Fu);
            *out++ = static_cast<char16_t>(two != 0 ? value : c0);
            i += 1 + two;
        }
        if (i == n)
            break;
        // A byte of no valid sequence, and a break of the text document, are escaped byte by byte.
        const std::size_t length = Utf8SequenceLength(p + i, n - i);
        const char32_t c = length == 0 ? 0 : Utf8SequenceValue(p + i, length);
        if (length == 0 || IsDocumentBreak(c)) {
            for (const std::size_t end = i + std::max<std::size_t>(length, 1); i < end; ++i)
                *out++ = Escape(p[i]);
            continue;
        }
        out = PutPoint(out, c);
        i += length;
    }
    Trim(result, out);
    return result;
}

// Eight units at s below U+0800 (one or two bytes each): the number of two-byte ones, or -1.
int TwoByteUnits(const char16_t* s)
{
    std::uint64_t w[2];
    std::memcpy(w, s, sizeof w);
    constexpr std::uint64_t Above7FF = 0xF800F800F800F800u;
    if (((w[0] | w[1]) & Above7FF) != 0)
        return -1;
    // A lane's top bit set where any of its bits 7..10 is.
    constexpr std::uint64_t Bits7To10 = 0x0780078007800780u;
    constexpr std::uint64_t Carry = 0x7FFF7FFF7FFF7FFFu;
    const std::uint64_t a = ((w[0] & Bits7To10) + Carry) & 0x8000800080008000u;
    const std::uint64_t b = ((w[1] & Bits7To10) + Carry) & 0x8000800080008000u;
    constexpr std::uint64_t Lanes = 0x0001000100010001u;
    return static_cast<int>((((a >> 15) * Lanes) >> 48) + (((b >> 15) * Lanes) >> 48));
}

#if defined(__x86_64__) || defined(__i386__)
// For each pattern of ASCII units among eight (bit k: unit k), the shuffle that keeps both bytes of a
// two-byte unit and the one byte of an ASCII unit.
struct TKeepTable {
    alignas(16) unsigned char Keep[256][16];
};

constexpr TKeepTable MakeKeepTable()
{
    TKeepTable table{};
    for (unsigned m = 0; m < 256; ++m) {
        unsigned at = 0;
        for (unsigned k = 0; k < 8; ++k) {
            table.Keep[m][at++] = static_cast<unsigned char>(2 * k);
            if ((m >> k & 1U) == 0)
                table.Keep[m][at++] = static_cast<unsigned char>(2 * k + 1);
        }
        while (at < 16)
            table.Keep[m][at++] = 0x80; // a zero byte
    }
    return table;
}

constexpr TKeepTable KeepTable = MakeKeepTable();

// Eight units a step while all of them are below U+0800, with room for sixteen bytes: every unit made
// its one or two bytes at once, then the unused bytes squeezed out. Returns the units taken; written
// tells the bytes.
__attribute__((target("ssse3,popcnt"))) std::size_t
EncodeTwoByteRun(const char16_t* s, std::size_t n, unsigned char* out, std::size_t room, std::size_t& written)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x7FF);
    const __m128i ascii = _mm_set1_epi16(0x80);
    std::size_t i = 0;
    std::size_t o = 0;
    while (n - i >= 8 && room - o >= 16) {
        const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, limit), zero)) != 0xFFFF)
            break;
        const __m128i isAscii = _mm_cmplt_epi16(u, ascii); // every unit is below 0x800: no sign
        const __m128i lead = _mm_or_si128(_mm_srli_epi16(u, 6), _mm_set1_epi16(0xC0));
        const __m128i trail = _mm_or_si128(_mm_and_si128(u, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
        const __m128i pair = _mm_or_si128(lead, _mm_slli_epi16(trail, 8));
        const __m128i lanes = _mm_or_si128(_mm_and_si128(isAscii, u), _mm_andnot_si128(isAscii, pair));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(isAscii, zero)));
        const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(KeepTable.Keep[mask]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_shuffle_epi8(lanes, keep));
        o += 16 - static_cast<std::size_t>(__builtin_popcount(mask));
        i += 8;
    }
    written = o;
    return i;
}

// Counts as EncodeTwoByteRun writes; SSE2 is there on every such processor.
std::size_t CountTwoByteRun(const char16_t* s, std::size_t n, std::size_t& bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16(0x7FF);
    const __m128i ascii = _mm_set1_epi16(0x7F);
    std::size_t i = 0;
    std::size_t twos = 0;
    while (n - i >= 8) {
        // Lane counters of two-byte units, summed before one of them can overflow.
        __m128i count = zero;
        int k = 0;
        for (; k < 4096 && n - i >= 8; ++k, i += 8) {
            const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(u, limit), zero)) != 0xFFFF)
                break;
            count = _mm_sub_epi16(count, _mm_cmpgt_epi16(u, ascii));
        }
        const __m128i sums = _mm_madd_epi16(count, _mm_set1_epi16(1));
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
        twos += static_cast<std::size_t>(lanes[0]) + static_cast<std::size_t>(lanes[1]) +
                static_cast<std::size_t>(lanes[2]) + static_cast<std::size_t>(lanes[3]);
        if (k < 4096 && n - i >= 8)
            break; // stopped at a unit that needs more
    }
    bytes = i + twos;
    return i;
}

const bool HasSsse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#endif

// One pass over the text: with Write false it only counts the bytes, so the result is allocated once;
// with Write true out holds exactly size bytes.
template <bool Write>
std::size_t EncodeUtf8Pass(const char16_t* s, std::size_t n, unsigned char* out, std::size_t size)
{
    std::size_t o = 0;
    auto put = [&](char32_t b) {
        if constexpr (Write)
            out[o] = static_cast<unsigned char>(b);
        ++o;
    };
    std::size_t i = 0;
    while (i < n) {
#if defined(__x86_64__) || defined(__i386__)
        std::size_t written = 0;
        if constexpr (Write) {
            if (HasSsse3)
                i += EncodeTwoByteRun(s + i, n - i, out + o, size - o, written);
        } else {
            i += CountTwoByteRun(s + i, n - i, written);
        }
        o += written;
#endif
        // Eight units a step while none needs three bytes; writing two bytes for every unit (the second
        // overwritten after a one-byte unit) keeps it free of branches, so room for 16 is wanted.
        while (n - i >= 8 && (!Write || size - o >= 16)) {
            const int twos = TwoByteUnits(s + i);
            if (twos < 0)
                break;
            if constexpr (Write) {
                unsigned char* d = out + o;
                for (std::size_t k = 0; k < 8; ++k) {
                    const unsigned c = s[i + k];
                    const auto wide = static_cast<unsigned>(c >= 0x80);
                    d[0] = static_cast<unsigned char>(wide != 0 ? 0xC0 | (c >> 6) : c);
                    d[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
                    d += 1 + wide;
                }
            }
            o += 8 + static_cast<std::size_t>(twos);
            i += 8;
        }
        // One unit at a time up to and with the next one that needs more than two bytes, which is what
        // stopped the steps above (or the end is near).
        char32_t c = 0;
        while (i < n && (c = s[i]) < 0x800) {
            ++i;
            if (c < 0x80) {
                put(c);
            } else {
                put(0xC0 | (c >> 6));
                put(0x80 | (c & 0x3F));
            }
        }
        if (i == n)
            break;
        ++i;
        if (IsHighSurrogate(c) && i < n && IsLowSurrogate(s[i])) {
            c = PairValue(static_cast<char16_t>(c), s[i++]);
            put(0xF0 | (c >> 18));
            put(0x80 | ((c >> 12) & 0x3F));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        } else if (IsEscape(c)) {
            put(c - EscapeBase);
        } else if (IsSurrogate(c)) {
            put('?');
        } else {
            put(0xE0 | (c >> 12));
            put(0x80 | ((c >> 6) & 0x3F));
            put(0x80 | (c & 0x3F));
        }
    }
    return o;
}

std::string EncodeUtf8(QStringView text, const TCodePage& /*cp*/)
{
    const char16_t* s = text.utf16();
    const auto n = static_cast<std::size_t>(text.size());
    const std::size_t size = EncodeUtf8Pass<false>(s, n, nullptr, 0);
    std::string result = BigString(size);
    EncodeUtf8Pass<true>(s, n, reinterpret_cast<unsigned char*>(result.data()), size);
    return result;
}

QString FitToUtf8(QStringView text, const TCodePage& /*cp*/)
{
    QString result = text.toString();
    char16_t* s = Units(result);
    const auto n = static_cast<std::size_t>(result.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (IsHighSurrogate(s[i]) && i + 1 < n && IsLowSurrogate(s[i + 1]))
            ++i;
        else if (IsSurrogate(s[i]) || IsDocumentBreak(s[i]))
            s[i] = u'?';
    }
    return result;
}

// UTF-8 holds every character; only a lone surrogate has no bytes of its own.
qsizetype FirstUnencodableInUtf8(QStringView text, const TCodePage& /*cp*/)
{
    return FirstUnheld(text, [](char32_t) { return true; });
}

} // namespace

constinit const TCodec Utf8 = {DecodeUtf8, EncodeUtf8, FitToUtf8, FirstUnencodableInUtf8};

} // namespace codec
