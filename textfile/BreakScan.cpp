#include "textfile/BreakScan.h"

#include "platform/Memory.h"

#include <algorithm>

#if defined(__SSE2__)
#include "BreakScan.inc"
#endif

#if defined(FAYLY_AVX2_KERNELS)
const TBreakScan& BreakScanAvx2Kernels();
#endif

namespace {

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

const TBreakScan* BreakScanAvx2()
{
#if defined(FAYLY_AVX2_KERNELS)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return &BreakScanAvx2Kernels();
#endif
    return nullptr;
}

const TBreakScan& BreakScanBest()
{
    static const TBreakScan* const best = BreakScanAvx2() != nullptr ? BreakScanAvx2() : &BreakScanSse2();
    return *best;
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

bool NormalizeBreakBytesOf(std::string& text, const TBreakScan& scan)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* const from = FirstMarkedChunk(begin, end, scan);
    if (from == end)
        return false;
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
