// The live heap of the test process, counted in malloc and free themselves: the figure that a leak, or a
// cache that never lets go, moves, and that the allocator's own keeping (thread caches, arenas) does not.
// Linked into the test executables that measure it; the sanitizers bring allocators of their own.
#include "tests/support/TestSupport.h"

#if FAYLY_OWN_ALLOCATOR

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <malloc.h>

// glibc's own entry points, which the counting ones below hand on to.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* block);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace {

std::atomic<long long> Live{0};

void* Counted(void* block)
{
    if (block != nullptr)
        Live.fetch_add(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
    return block;
}

void Uncount(void* block)
{
    if (block != nullptr)
        Live.fetch_sub(static_cast<long long>(malloc_usable_size(block)), std::memory_order_relaxed);
}

} // namespace

long long testsupport::LiveHeapBytes()
{
    return Live.load();
}

// The parameters are named here, not as in the C library's headers.
// NOLINTBEGIN(readability-inconsistent-declaration-parameter-name)
extern "C" {

void* malloc(std::size_t size)
{
    return Counted(__libc_malloc(size));
}

void free(void* block)
{
    Uncount(block);
    __libc_free(block);
}

void* calloc(std::size_t count, std::size_t size)
{
    return Counted(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size)
{
    const long long before = block != nullptr ? static_cast<long long>(malloc_usable_size(block)) : 0;
    void* moved = __libc_realloc(block, size);
    if (moved != nullptr || size == 0) // a failed realloc leaves the block as it was
        Live.fetch_sub(before, std::memory_order_relaxed);
    return Counted(moved);
}

void* reallocarray(void* block, std::size_t count, std::size_t size)
{
    std::size_t total = 0;
    if (__builtin_mul_overflow(count, size, &total)) {
        errno = ENOMEM;
        return nullptr;
    }
    return realloc(block, total);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size)
{
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = Counted(__libc_memalign(alignment, size));
    if (block == nullptr)
        return ENOMEM;
    *result = block;
    return 0;
}

void* valloc(std::size_t size)
{
    return Counted(__libc_valloc(size));
}

void* pvalloc(std::size_t size)
{
    return Counted(__libc_pvalloc(size));
}
}
// NOLINTEND(readability-inconsistent-declaration-parameter-name)

#endif
