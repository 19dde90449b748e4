// Line breaks made CR LF where CR and LF bytes are always breaks: a plain scan, and SSE2 kernels where the
// build has them.
#include "platform/BreakScan_p.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace {

#if defined(__SSE2__)
// The SSE2 kernels, a vector of 16 bytes at a time.
using TVector = __m128i;
constexpr std::ptrdiff_t Width = 16;
inline TVector Load(const char* p)
{
    return _mm_loadu_si128(reinterpret_cast<const TVector*>(p));
}
inline void Store(char* p, TVector v)
{
    _mm_storeu_si128(reinterpret_cast<TVector*>(p), v);
}
inline TVector Splat(char c)
{
    return _mm_set1_epi8(c);
}
inline TVector Equal(TVector a, TVector b)
{
    return _mm_cmpeq_epi8(a, b);
}
inline TVector Differ(TVector a, TVector b)
{
    return _mm_xor_si128(a, b);
}
inline TVector Minus(TVector a, TVector b)
{
    return _mm_sub_epi8(a, b);
}
inline TVector Either(TVector a, TVector b)
{
    return _mm_or_si128(a, b);
}
inline TVector Zero()
{
    return _mm_setzero_si128();
}
inline unsigned Mask(TVector v)
{
    return static_cast<unsigned>(_mm_movemask_epi8(v));
}
inline std::size_t Sum(TVector bytes)
{
    const __m128i s = _mm_sad_epu8(bytes, _mm_setzero_si128());
    return static_cast<std::size_t>(_mm_cvtsi128_si64(s)) +
           static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
}

// Every lane where byte i is CR and byte i + 1 is not LF, or the other way round, is all ones.
inline TVector Marks(const char* p)
{
    return Differ(Equal(Load(p), Splat('\r')), Equal(Load(p + 1), Splat('\n')));
}

inline char Missing(char c)
{
    return c == '\r' ? '\n' : '\r';
}

// The lone breaks at the bytes [p, q) of a text that ends at end.
std::size_t Count(const char* p, const char* q, const char* end)
{
    std::size_t marks = 0;
    const char* const stop = q == end ? end : q + 1; // the byte after each stays inside
    while (stop - p > Width) {
        // Byte counters, summed before one of them can overflow.
        TVector counts = Zero();
        for (int k = 0; k < 255 && stop - p > Width; ++k, p += Width)
            counts = Minus(counts, Marks(p));
        marks += Sum(counts);
    }
    // The last bytes (at most one vector), from a copy with zeros after them: no marks there.
    const auto left = static_cast<std::size_t>(q - p);
    char tail[2 * Width] = {};
    __builtin_memcpy(tail, p, left + (q == end ? 0 : 1));
    const unsigned long long mask = Mask(Marks(tail)) & ((1ull << left) - 1);
    return marks + static_cast<std::size_t>(__builtin_popcountll(mask));
}

// Copies [p, q) of a text that ends at end to dst; true when none of those bytes is a lone break.
bool CopyClean(const char* p, const char* q, const char* end, char* dst)
{
    TVector marks = Zero();
    const char* const stop = q == end ? end : q + 1; // the byte after each stays inside
    for (; stop - p > Width; p += Width, dst += Width) {
        const TVector v = Load(p);
        marks = Either(marks, Differ(Equal(v, Splat('\r')), Equal(Load(p + 1), Splat('\n'))));
        Store(dst, v);
    }
    // The last bytes (at most one vector), from a copy with zeros after them: no marks there.
    const auto left = static_cast<std::size_t>(q - p);
    char tail[2 * Width] = {};
    __builtin_memcpy(tail, p, left + (q == end ? 0 : 1));
    __builtin_memcpy(dst, p, left);
    const unsigned long long last = Mask(Marks(tail)) & ((1ull << left) - 1);
    return Mask(marks) == 0 && last == 0;
}

// One vector at a time, with the byte at its first mark put in; src and out move on together.
inline void Step(const char*& src, char*& out)
{
    const unsigned mask = Mask(Marks(src));
    Store(out, Load(src));
    if (mask == 0) {
        src += Width;
        out += Width;
        return;
    }
    const int i = __builtin_ctz(mask);
    out[i + 1] = Missing(src[i]);
    src += i + 1;
    out += i + 2;
}

// The text from src to end written from dst, the missing byte of each lone break put in; dstEnd is
// exactly where it ends. Returns dstEnd.
char* Rewrite(const char* src, const char* end, char* dst, char* dstEnd)
{
    char* out = dst;
    // Most vectors of prose hold one break or none: those take no branch. Bytes stored beyond out are
    // stored again before the end.
    while (end - src > 2 * Width + 1 && dstEnd - out > 2 * Width + 2) {
        const TVector v = Load(src);
        const TVector cr = Equal(v, Splat('\r'));
        const unsigned mask = Mask(Differ(cr, Equal(Load(src + 1), Splat('\n'))));
        if ((mask & (mask - 1)) != 0) {
            Step(src, out);
            continue;
        }
        const int i = __builtin_ctzll(mask | (1ull << Width)); // Width when there is no mark
        Store(out, v);
        out[i + 1] = (Mask(cr) & mask) != 0 ? '\n' : '\r';
        Store(out + i + 2, Load(src + i + 1));
        src += Width;
        out += Width + (mask != 0 ? 1 : 0);
    }
    // The last bytes, from a copy with zeros after them, into a copy.
    const auto left = static_cast<std::size_t>(end - src);
    char in[4 * Width] = {};
    char written[9 * Width];
    __builtin_memcpy(in, src, left);
    const char* s = in;
    char* o = written;
    while (s < in + left)
        Step(s, o);
    const auto produced = static_cast<std::size_t>(o - written) - static_cast<std::size_t>(s - (in + left));
    __builtin_memcpy(out, written, produced);
    return out + produced;
}

// The marks of the 64 bytes at p as bits, byte 64 looked at too; crs gets which of the bytes are CR.
inline unsigned long long Marks64(const char* p, unsigned long long& crs)
{
    unsigned long long marks = 0;
    crs = 0;
    for (int k = 0; k < 64 / Width; ++k) {
        const TVector cr = Equal(Load(p + k * Width), Splat('\r'));
        crs |= static_cast<unsigned long long>(Mask(cr)) << (k * Width);
        const TVector lf = Equal(Load(p + k * Width + 1), Splat('\n'));
        marks |= static_cast<unsigned long long>(Mask(Differ(cr, lf))) << (k * Width);
    }
    return marks;
}

template <int Bytes> inline void Copy(char* out, const char* src)
{
    for (int k = 0; k < Bytes / Width; ++k)
        Store(out + k * Width, Load(src + k * Width));
}

// Rewrites blocks of 128 bytes from src, while more than two blocks are left and the output has room
// for the worst a block can do; src moves on past the blocks done. Each block is stored whole, then again
// from each mark on, the missing byte put in; bytes stored beyond the output's end are stored again by
// the next block or by whoever goes on from there.
char* RewriteSome(const char*& src, const char* end, char* dst, char* dstLimit)
{
    const char* in = src;
    char* out = dst;
    while (end - in > 2 * 128 + 1 && dstLimit - out > 3 * 128) {
        unsigned long long crs[2];
        unsigned long long marks[2] = {Marks64(in, crs[0]), Marks64(in + 64, crs[1])};
        Copy<128>(out, in);
        const char* s = in;
        char* o = out;
        for (unsigned long long m = marks[0]; m != 0; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            o += in + i + 1 - s;
            s = in + i + 1;
            *o++ = (crs[0] >> i & 1) != 0 ? '\n' : '\r';
            Copy<128>(o, s);
        }
        for (unsigned long long m = marks[1]; m != 0; m &= m - 1) {
            const int i = __builtin_ctzll(m);
            o += in + 64 + i + 1 - s;
            s = in + 64 + i + 1;
            *o++ = (crs[1] >> i & 1) != 0 ? '\n' : '\r';
            Copy<64>(o, s);
        }
        out = o + (in + 128 - s);
        in += 128;
    }
    src = in;
    return out;
}

#endif

// While there is nothing to mend, the text is copied a chunk at a time, the chunk still in cache from
// the scan.
constexpr std::ptrdiff_t Chunk = std::ptrdiff_t{4} * 1024;

bool Marked(const char* p, const char* end)
{
    return (*p == '\r') != (p + 1 != end && p[1] == '\n');
}

std::size_t CountPlain(const char* p, const char* q, const char* end)
{
    std::size_t marks = 0;
    for (; p != q; ++p)
        marks += Marked(p, end) ? 1U : 0U;
    return marks;
}

char* RewritePlain(const char* src, const char* end, char* dst, char*)
{
    for (; src != end; ++src) {
        *dst++ = *src;
        if (Marked(src, end))
            *dst++ = *src == '\r' ? '\n' : '\r';
    }
    return dst;
}

bool CopyCleanPlain(const char* p, const char* q, const char* end, char* dst)
{
    std::copy(p, q, dst);
    return CountPlain(p, q, end) == 0;
}

char* RewriteSomePlain(const char*& /*src*/, const char* /*end*/, char* dst, char* /*dstLimit*/)
{
    return dst;
}

// Makes room for room bytes in the string, then sets its size to what write(data) returns, at most room,
// once it has written them; the room is not filled first where the library allows.
template <class TWrite> void Overwrite(std::string& s, std::size_t room, TWrite write)
{
#if defined(__cpp_lib_string_resize_and_overwrite)
    s.resize_and_overwrite(room, [&](char* data, std::size_t) { return write(data); });
#else
    s.resize(room);
    s.resize(write(s.data()));
#endif
}

// Room for held bytes and left more rewritten: a lone break in every eight bytes, far more than prose has.
std::size_t RewriteRoom(std::size_t held, std::size_t left)
{
    return held + left + left / 8 + 64;
}

// Appends [p, end) rewritten; first tells whether p starts the text, where an LF has no byte before it
// to take its CR. The text is read once; only a text that outgrows its room is counted, from where the
// room ran out.
void AppendRewritten(std::string& out, const char* p, const char* end, bool first, const TBreakScan& scan)
{
    const std::size_t held = out.size();
    const std::size_t room = RewriteRoom(held, static_cast<std::size_t>(end - p));
    if (room > out.capacity()) {
        out.reserve(room);
        AdviseHugePages(out.data() + held, room - held);
    }
    const char* src = p;
    std::size_t rest = 0; // what is left to write once the room has run out
    const std::size_t capacity = out.capacity();
    Overwrite(out, capacity, [&](char* data) {
        char* dst = data + held;
        if (first && src != end && *src == '\n')
            *dst++ = '\r';
        dst = scan.RewriteSome(src, end, dst, data + capacity);
        const std::size_t tail = static_cast<std::size_t>(end - src) + scan.Count(src, end, end);
        if (tail > static_cast<std::size_t>(data + capacity - dst)) {
            rest = tail;
            return static_cast<std::size_t>(dst - data);
        }
        return static_cast<std::size_t>(scan.Rewrite(src, end, dst, dst + tail) - data);
    });
    if (rest != 0) {
        const std::size_t done = out.size();
        const std::size_t size = done + rest;
        Overwrite(out, size, [&](char* data) {
            scan.Rewrite(src, end, data + done, data + size);
            return size;
        });
    }
}

// The first chunk of the text that holds a lone break, or end; an LF at the very start is one.
const char* FirstMarkedChunk(const char* begin, const char* end, const TBreakScan& scan)
{
    if (begin != end && *begin == '\n')
        return begin;
    for (const char* p = begin; p != end;) {
        const char* q = p + std::min(Chunk, end - p);
        if (scan.Count(p, q, end) != 0)
            return p;
        p = q;
    }
    return end;
}

} // namespace

const TBreakScan& BreakScanPlain()
{
    static const TBreakScan scan{CountPlain, CopyCleanPlain, RewritePlain, RewriteSomePlain, "plain"};
    return scan;
}

const TBreakScan& BreakScanSse2()
{
#if defined(__SSE2__)
    static const TBreakScan scan{Count, CopyClean, Rewrite, RewriteSome, "SSE2"};
    return scan;
#else
    return BreakScanPlain();
#endif
}

const TBreakScan& BreakScanBest()
{
    return BreakScanSse2();
}

std::string NormalizeBreakBytes(std::string_view text, const TBreakScan& scan)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::string out;
    const char* p = begin;
    // While no break is lone, the text is copied as it is scanned, a chunk at a time.
    if (p != end && *p != '\n') {
        out.reserve(text.size());
        AdviseHugePages(out.data(), text.size());
        Overwrite(out, text.size(), [&](char* data) {
            while (p != end) {
                const char* q = p + std::min(Chunk, end - p);
                if (!scan.CopyClean(p, q, end, data + (p - begin)))
                    break;
                p = q;
            }
            return static_cast<std::size_t>(p - begin);
        });
    }
    if (p != end)
        AppendRewritten(out, p, end, p == begin, scan);
    return out;
}

namespace {

// Whether none of the eight bytes at p is CR or LF.
bool NoBreakIn8(const char* p)
{
    std::uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = 0x8080808080808080;
    const std::uint64_t lf = v ^ (Ones * '\n');
    const std::uint64_t cr = v ^ (Ones * '\r');
    return ((((lf - Ones) & ~lf) | ((cr - Ones) & ~cr)) & Highs) == 0;
}

// The text rewritten where it stands, from its end back, each lone break given its missing byte; lone is
// how many there are, and the string's capacity holds them. Each run between breaks moves once.
void RewriteInPlace(std::string& text, std::size_t lone)
{
    std::size_t r = text.size(); // the bytes [0, r) are still to move
    text.resize(r + lone);
    char* const s = text.data();
    std::size_t w = text.size(); // what is rewritten starts here
    while (w != r && r != 0) {
        std::size_t b = r;
        while (b >= 8 && NoBreakIn8(s + b - 8))
            b -= 8;
        while (b > 0 && s[b - 1] != '\n' && s[b - 1] != '\r')
            --b;
        std::memmove(s + w - (r - b), s + b, r - b);
        w -= r - b;
        r = b;
        if (r == 0)
            break;
        // s[r - 1] is a break: a CR before it goes with an LF, anything else is a lone break.
        r -= s[r - 1] == '\n' && r >= 2 && s[r - 2] == '\r' ? 2 : 1;
        s[--w] = '\n';
        s[--w] = '\r';
    }
}

} // namespace

bool NormalizeBreakBytesOf(std::string& text, const TBreakScan& scan)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* const from = FirstMarkedChunk(begin, end, scan);
    if (from == end)
        return false;
    // Where the string has room for the rewritten text, it is rewritten in place, so that a big text is
    // never held twice; an LF that starts the text is no byte's mark.
    const std::size_t lone = scan.Count(from, end, end) + (from == begin && *begin == '\n' ? 1 : 0);
    if (lone <= text.capacity() - text.size()) {
        RewriteInPlace(text, lone);
        return true;
    }
    std::string out;
    const auto clean = static_cast<std::size_t>(from - begin);
    const std::size_t room = RewriteRoom(clean, text.size() - clean);
    out.reserve(room);
    AdviseHugePages(out.data(), room);
    out.append(begin, clean);
    AppendRewritten(out, from, end, from == begin, scan);
    text = std::move(out);
    return true;
}

std::size_t CountLineFeeds(std::string_view text)
{
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
#if defined(__SSE2__)
    while (end - p >= Width) {
        // Byte counters, summed before one of them can overflow.
        TVector counts = Zero();
        for (int k = 0; k < 255 && end - p >= Width; ++k, p += Width)
            counts = Minus(counts, Equal(Load(p), Splat('\n')));
        count += Sum(counts);
    }
#endif
    for (; p != end; ++p)
        count += *p == '\n' ? 1U : 0U;
    return count;
}

void AppendLineFeedEnds(std::string_view text, std::size_t base, std::vector<std::uint32_t>& ends)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
#if defined(__SSE2__)
    for (; end - p >= Width; p += Width)
        for (unsigned mask = Mask(Equal(Load(p), Splat('\n'))); mask != 0; mask &= mask - 1)
            ends.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(p - begin) +
                                                      static_cast<std::size_t>(__builtin_ctz(mask)) + 1));
#endif
    for (; p != end; ++p)
        if (*p == '\n')
            ends.push_back(static_cast<std::uint32_t>(base + static_cast<std::size_t>(p - begin) + 1));
}
