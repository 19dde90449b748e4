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

// Appends [p, end) rewritten, lone more bytes; first tells whether p starts the text, where an LF has
// no byte before it to take its CR.
void AppendRewritten(std::string& out, const char* p, const char* end, std::size_t lone, bool first,
                     const TBreakScan& scan)
{
    const std::size_t from = out.size();
    const std::size_t size = from + static_cast<std::size_t>(end - p) + lone;
    if (size > out.capacity()) {
        out.reserve(size);
        AdviseHugePages(out.data() + from, size - from);
    }
    out.resize(size);
    char* dst = out.data() + from;
    if (first && p != end && *p == '\n')
        *dst++ = '\r';
    scan.Rewrite(p, end, dst, out.data() + out.size());
}

} // namespace

const TBreakScan& BreakScanPlain()
{
    static const TBreakScan scan{CountPlain, RewritePlain, "plain"};
    return scan;
}

const TBreakScan& BreakScanSse2()
{
#if defined(__SSE2__)
    static const TBreakScan scan{Count, Rewrite, "SSE2"};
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

std::size_t LoneBreakBytes(std::string_view text, const TBreakScan& scan)
{
    if (text.empty())
        return 0;
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    return (*begin == '\n' ? 1 : 0) + scan.Count(begin, end, end);
}

std::string NormalizeBreakBytes(std::string_view text, const TBreakScan& scan)
{
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    std::string out;
    const char* p = begin;
    // An LF first has no byte before it to mark it: counted here, and the text rewritten whole.
    std::size_t lone = p != end && *p == '\n' ? 1 + scan.Count(p, end, end) : 0;
    while (p != end && lone == 0) {
        const char* q = p + std::min(Chunk, end - p);
        lone = scan.Count(p, q, end);
        if (lone != 0) {
            // The first lone break: the rest is counted, and rewritten from this chunk on.
            lone += scan.Count(q, end, end);
            break;
        }
        if (p == begin) {
            out.reserve(text.size());
            AdviseHugePages(out.data(), text.size());
        }
        out.append(p, static_cast<std::size_t>(q - p));
        p = q;
    }
    if (p != end)
        AppendRewritten(out, p, end, lone, p == begin, scan);
    return out;
}

std::string RewriteBreakBytes(std::string_view text, std::size_t lone, const TBreakScan& scan)
{
    std::string out;
    AppendRewritten(out, text.data(), text.data() + text.size(), lone, true, scan);
    return out;
}
