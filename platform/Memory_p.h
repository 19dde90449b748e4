#pragma once
// Private to the memory services: what each backend (posix/, win32/) gives the portable half in Memory.cpp.

#include <cstddef>

namespace memory {

// The size of a huge page, 0 where the system gives none on request.
std::size_t HugePageSize();
// Asks for huge pages under [p, p + size), which starts and ends on huge pages; advice only.
void AdviseHuge(void* p, std::size_t size) noexcept;
// The size of a page, and the pages under [p, p + size), which starts and ends on pages, given back; 0 and
// nothing where the system cannot give back pages of a buffer still allocated.
std::size_t PageSize();
void Release(void* p, std::size_t size) noexcept;
// Faults in the pages under [p, p + size), which starts and ends on pages and is not yet touched, a big
// range on several threads at once; nothing where the system cannot.
void Populate(void* p, std::size_t size) noexcept;

} // namespace memory
