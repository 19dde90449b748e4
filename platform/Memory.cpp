#include "platform/Memory.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

// Below this, a buffer is too small for the advice to be worth a system call.
constexpr std::size_t HugePage = std::size_t{2} << 20;
constexpr std::size_t Threshold = 4 * HugePage;

} // namespace

void AdviseHugePages(void* p, std::size_t size)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (size < Threshold)
        return;
    // The huge pages wholly inside the range, found by their offsets from its start.
    char* const begin = static_cast<char*>(p);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(begin) & (HugePage - 1);
    const std::size_t first = misalignment == 0 ? 0 : HugePage - misalignment;
    if (first >= size)
        return;
    const std::size_t length = (size - first) & ~(HugePage - 1);
    // Advice only: where it is refused, the pages are the usual ones.
    if (length != 0)
        madvise(begin + first, length, MADV_HUGEPAGE);
#else
    (void)p;
    (void)size;
#endif
}

std::string BigString(std::size_t size)
{
    std::string s;
    s.reserve(size);
    AdviseHugePages(s.data(), size);
    s.resize(size);
    return s;
}
