// The memory services over Win32: no huge pages on request, and the room that the system's memory status
// gives the process.
#include "platform/Memory.h"

#include "platform/Memory_p.h"

#include <algorithm>
#include <cstdint>
#include <windows.h>

namespace memory {

std::size_t HugePageSize()
{
    return 0;
}

void AdviseHuge(void*, std::size_t) noexcept {}

// The heap's pages are the heap's to give back.
std::size_t PageSize()
{
    return 0;
}

void Release(void*, std::size_t) noexcept {}

void Populate(void*, std::size_t) noexcept {}

} // namespace memory

std::size_t AvailableMemory()
{
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (GlobalMemoryStatusEx(&status) == 0)
        return SIZE_MAX;
    const std::uint64_t room = std::min(status.ullAvailVirtual, status.ullAvailPageFile);
    return static_cast<std::size_t>(std::min<std::uint64_t>(room, SIZE_MAX));
}
