// The portable half of the memory services: which part of a buffer gets huge pages, and buffers of a
// whole file. What the process can still take is the backend's (posix/, win32/Memory.cpp).
#include "platform/Memory.h"

#include "platform/Memory_p.h"

#include <cstdint>
#include <utility>

namespace {

// The pages of that size wholly inside the range, found by their offsets from its start: their first byte
// and their length, 0 where there is none.
std::pair<char*, std::size_t> WholePages(void* p, std::size_t size, std::size_t page)
{
    char* const begin = static_cast<char*>(p);
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(begin) & (page - 1);
    const std::size_t first = misalignment == 0 ? 0 : page - misalignment;
    if (first >= size)
        return {begin, 0};
    return {begin + first, (size - first) & ~(page - 1)};
}

} // namespace

void AdviseHugePages(void* p, std::size_t size)
{
    const std::size_t hugePage = memory::HugePageSize();
    // Below four huge pages, a buffer is too small for the advice to be worth a system call.
    if (hugePage == 0 || size < 4 * hugePage)
        return;
    if (const auto [at, length] = WholePages(p, size, hugePage); length != 0)
        memory::AdviseHuge(at, length);
}

void ReleasePages(void* p, std::size_t size)
{
    const std::size_t page = memory::PageSize();
    if (page == 0)
        return;
    if (const auto [at, length] = WholePages(p, size, page); length != 0)
        memory::Release(at, length);
}

std::string BigString(std::size_t size, std::size_t spare)
{
    std::string s;
    s.reserve(size + spare);
    // A small buffer (a slice of a text encoded for a save) is not worth a system call.
    constexpr std::size_t Small = std::size_t{8} << 20;
    if (const std::size_t page = memory::PageSize(); page != 0 && size >= Small)
        if (const auto [at, length] = WholePages(s.data(), size, page); length != 0)
            memory::Populate(at, length);
    s.resize(size);
    return s;
}
